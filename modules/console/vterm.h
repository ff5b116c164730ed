// The video terminal: a grid of cells with a history, mirrored on a screen.
//
// Anyone may write to it, interrupt handlers included, and some cannot wait. So its state changes
// in short steps with interrupts disabled (one character, or one action), and a step draws nothing:
// it only notes which cells it changed. Drawing, which can take milliseconds, follows the step
// with interrupts enabled, and a write that scrolls a thousand times draws the screen once.

#pragma once

#include <zomek/kernel/term_aux.h>

constexpr u16 BLANK_CELL = make_cell(' ', DEFAULT_COLOR);

// The rows, both inclusive, that a new line or a scroll moves.
struct scroll_region {
    u16 start;
    u16 end;
};

// How the screen lags behind the cells.
struct vterm_damage {
    u32 from; // cells [from, to), counted row by row from the top left
    u32 to;
    bool scrolled;  // the back end has to move its picture up by a row first
    bool finished;  // a request is complete: show all of it now, and the cursor
    bool restarted; // the screen was someone else's: the back end's decorations are due too
};

struct vterm : term {
    u16 rows;
    u16 cols;
    const video_interface *saved_vi; // the real back end
    term_rb_data rb_data;

    // A ring of rows. Row i of the screen is row (scroll + i) % total_buffer_rows.
    u16 *buffer;
    u32 total_buffer_rows;
    u32 extra_buffer_rows; // those that are not on the screen

    // The fields below change only inside a step.
    u32 scroll;     // the top of the view
    u32 max_scroll; // the top of the newest screen

    u16 r;
    u16 c;          // equals `cols` once the last column is written: the next character wraps
    u16 col_offset; // erasing stops here, at the end of the prompt
    bool cursor_enabled;

    scroll_region region;
    u8 *tabs; // rows * cols, set just left of where a tab jumped to; null for lack of memory

    // The alternate screen uses the same cells, and puts aside what belongs to the main one.
    bool using_alt_buffer;
    u16 *screen_buf_copy;
    u16 alt_saved_row;
    u16 alt_saved_col;
    scroll_region other_region; // these two are swapped with `region` and `tabs`
    u8 *other_tabs;

    term_filter filter;
    void *filter_ctx;

    const video_interface *vi; // saved_vi, or no_output_vi while paused
    int pauses;
    vterm_damage damage;

    // These are guarded by disabling preemption.
    bool busy;         // a step or its drawing is under way, and will draw what is added meanwhile
    bool cursor_shown; // what the back end was last told
};

extern const video_interface no_output_vi;

inline u32 vterm_cell_count(const vterm *t)
{
    return t->rows * t->cols;
}

inline u16 *vterm_row(const vterm *t, u32 row)
{
    return &t->buffer[(t->scroll + row) % t->total_buffer_rows * t->cols];
}

// The column on which the cursor is drawn.
inline u16 vterm_cursor_col(const vterm *t)
{
    return min<u16>(t->c, t->cols - 1);
}

inline u8 vterm_cursor_color(const vterm *t)
{
    return cell_color(vterm_row(t, t->r)[vterm_cursor_col(t)]);
}

inline int vterm_get_curr_row(const term *t)
{
    return static_cast<const vterm *>(t)->r;
}

inline int vterm_get_curr_col(const term *t)
{
    return static_cast<const vterm *>(t)->c;
}

// term_actions.cpp
void term_execute_action(term *base, const term_action &a);
void debug_term_dump_font_table(term *base);

// vterm_paint.cpp. Called after a step, by the one who set `busy`, which it clears.
void vterm_paint(vterm *t);

// Everything from here on runs inside a step.
void vterm_damage_cells(vterm *t, u32 row, u32 from_col, u32 to_col);
void vterm_damage_rows(vterm *t, u32 from_row, u32 to_row);
void vterm_damage_scroll(vterm *t);
void vterm_pause(vterm *t);
void vterm_restart(vterm *t);

// vterm_text.cpp: characters at the cursor.
void vterm_put_glyph(vterm *t, u8 glyph, u8 color);
void vterm_put_char(vterm *t, u8 ch, u8 color); // LF, CR and TAB move the cursor
void vterm_backspace(vterm *t);
void vterm_delete_last_word(vterm *t);
void vterm_insert_chars(vterm *t, u32 n);
void vterm_delete_chars(vterm *t, u32 n);
void vterm_erase_chars(vterm *t, u32 n);
void vterm_erase_in_line(vterm *t, int mode);

// vterm_screen.cpp: whole rows, the history and the alternate screen.
void vterm_move_cursor(vterm *t, int row, int col);
void vterm_new_line(vterm *t);
void vterm_clear_rows(vterm *t, u32 from_row, u32 to_row);
void vterm_erase_in_display(vterm *t, int mode);
void vterm_set_scroll_region(vterm *t, int first, int last);
void vterm_scroll_region(vterm *t, u32 n, int st);
void vterm_insert_lines(vterm *t, u32 n);
void vterm_delete_lines(vterm *t, u32 n);
void vterm_scroll_view(vterm *t, u32 n, int st);
void vterm_view_newest(vterm *t);
void vterm_use_alt_buffer(vterm *t, bool on);
void vterm_reset(vterm *t);

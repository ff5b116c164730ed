// The video terminal's work on whole rows: new lines, scroll regions, the history, and the
// alternate screen. A range of rows leaves out its end, unless it is a scroll_region.

#include "vterm.h"

#include <zomek/common/string.h>
#include <zomek/kernel/kmalloc.h>

#include <utility>

// Clears, copies and scrolls whole rows of the grid, and records the rows it changed as damage for
// the later drawing. Rows are reached through vterm_row, so their numbers count from the top of
// the view and not of the ring. A new line at the bottom of a full-screen region moves the view
// along the ring, while smaller regions have their rows copied. The alternate screen reuses the
// same cells after the main ones are saved. Cursor positions are clamped to the grid: on 25 rows
// of 80 columns, row 30 becomes 24 and column -2 becomes 0.
void vterm_move_cursor(vterm *t, int row, int col)
{
    t->r = clamp(row, 0, t->rows - 1);
    t->c = clamp(col, 0, t->cols - 1);
}

void vterm_clear_rows(vterm *t, u32 from_row, u32 to_row)
{
    // With from_row equal to to_row nothing is written, and add_damage ignores the empty range.
    for (u32 row = from_row; row < to_row; row++)
        memset16(vterm_row(t, row), BLANK_CELL, t->cols);
    vterm_damage_rows(t, from_row, to_row);
}

static void copy_cells(const vterm *t, u16 *dest_row, const u16 *src_row)
{
    // Handles one row at a time, because neighbouring rows of the screen may lie at opposite ends
    // of the ring.
    memcpy(dest_row, src_row, t->cols * sizeof(u16));
}

// These two move the text between row `from` and the region's end, and blank what it leaves.
static void shift_rows_up(vterm *t, u32 from, u32 n)
{
    const u32 to = t->region.end + 1;
    // Needs `from` to be within the region's end, or the unsigned difference wraps. For rows 5 to
    // 10 and n = 100, n becomes 6: nothing is copied and all six rows are blanked.
    n = min(n, to - from);
    // Goes from the top down, so each row is read before it is overwritten. With from = 5, n = 2
    // and to = 11, rows 7 to 10 move to 5 to 8, and 9 and 10 are blanked.
    for (u32 row = from; row + n < to; row++)
        copy_cells(t, vterm_row(t, row), vterm_row(t, row + n));

    vterm_clear_rows(t, to - n, to);
    vterm_damage_rows(t, from, to);
}

static void shift_rows_down(vterm *t, u32 from, u32 n)
{
    const u32 to = t->region.end + 1;
    n = min(n, to - from);
    // Goes from the bottom up for the same reason. With from = 5, n = 2 and to = 11, rows 8, 7, 6
    // and 5 move to 10, 9, 8 and 7, and 5 and 6 are blanked.
    for (u32 row = to; row > from + n; row--)
        copy_cells(t, vterm_row(t, row - 1), vterm_row(t, row - 1 - n));

    vterm_clear_rows(t, from, from + n);
    vterm_damage_rows(t, from, to);
}

// Only text that leaves a region of the whole screen goes into the history.
void vterm_new_line(vterm *t)
{
    // The prompt's limit applied to the line being left; on the new one erasing may go back to
    // column 0.
    t->col_offset = 0;

    if (t->r < t->region.end) {
        t->r++;
    } else if (t->region.start == 0 && t->region.end == t->rows - 1) {
        // No text is copied: the top row becomes history and the new bottom row takes the next
        // place in the ring. With 204 rows in the ring and 25 on the screen, a max_scroll of 180
        // puts the bottom row at 204 % 204 = 0, over the oldest text.
        t->scroll = ++t->max_scroll;
        // Has to precede the clearing. vterm_damage_scroll lets the back end move its picture only
        // while there is no damage, and the blanked row would already count as some.
        vterm_damage_scroll(t);
        vterm_clear_rows(t, t->rows - 1, t->rows);
    } else {
        t->c = 0;
        // At the region's end its rows move up and the cursor stays. Below the region the cursor
        // goes down until the last row, and nothing scrolls there.
        if (t->r == t->region.end)
            shift_rows_up(t, t->region.start, 1);
        else if (t->r < t->rows - 1)
            t->r++;
    }
}

void vterm_set_scroll_region(vterm *t, int first, int last)
{
    // On 25 rows, 10 to 99 becomes 10 to 24. A request for 24 to 99 is dropped, as it leaves a
    // single row, and then the cursor does not move either.
    last = min(last, t->rows - 1);
    if (first >= last)
        return;

    t->region = {u16(first), u16(last)};
    vterm_move_cursor(t, 0, 0);
}

void vterm_scroll_region(vterm *t, u32 n, int st)
{
    ASSERT(st == term_scroll_up || st == term_scroll_down);
    if (n > 0)
        (st == term_scroll_up ? shift_rows_up : shift_rows_down)(t, t->region.start, n);
}

void vterm_insert_lines(vterm *t, u32 n)
{
    // Below the region, the row count in shift_rows_down would wrap: with the cursor on row 20 and
    // an end of 10, it would be 11 - 20.
    if (n == 0 || t->r > t->region.end)
        return;

    t->c = 0;
    shift_rows_down(t, t->r, n);
}

void vterm_delete_lines(vterm *t, u32 n)
{
    if (n > 0 && t->r <= t->region.end)
        shift_rows_up(t, t->r, n);
}

static void set_view(vterm *t, u32 scroll)
{
    // Damages the screen only if the view really moved, so asking for the newest screen before
    // each byte costs little.
    if (std::exchange(t->scroll, scroll) != scroll)
        vterm_damage_rows(t, 0, t->rows);
}

void vterm_scroll_view(vterm *t, u32 n, int st)
{
    ASSERT(st == term_scroll_up || st == term_scroll_down);

    // Older rows have been overwritten in the ring. With 179 extra rows, a max_scroll of 30 gives
    // 0, and one of 500 gives 321.
    const u32 oldest = t->max_scroll - min(t->max_scroll, t->extra_buffer_rows);
    if (st == term_scroll_up)
        set_view(t, t->scroll - min(n, t->scroll - oldest));
    else
        set_view(t, t->scroll + min(n, t->max_scroll - t->scroll));
}

void vterm_view_newest(vterm *t)
{
    set_view(t, t->max_scroll);
}

static void erase_screen_and_history(vterm *t)
{
    // Set before the clearing, because vterm_row depends on `scroll`. The old history stays in the
    // ring, but with max_scroll at 0 the view cannot go back to it.
    t->scroll = t->max_scroll = 0;
    vterm_clear_rows(t, 0, t->rows);
    if (t->tabs)
        bzero(t->tabs, vterm_cell_count(t));
}

void vterm_erase_in_display(vterm *t, int mode)
{
    // A mode that is not listed changes nothing.
    switch (mode) {
    case term_erase_from_cursor:
        vterm_erase_in_line(t, mode);
        // On the last row this range is empty, and just the cursor's row is erased.
        return vterm_clear_rows(t, t->r + 1, t->rows);
    case term_erase_to_cursor:
        vterm_erase_in_line(t, mode);
        return vterm_clear_rows(t, 0, t->r);
    case term_erase_all:
        return vterm_clear_rows(t, 0, t->rows);
    case term_erase_all_and_history:
        return erase_screen_and_history(t);
    }
}

void vterm_reset(vterm *t)
{
    // The region put aside is reset as well, so that the next swap also brings in one of the whole
    // screen.
    t->region = t->other_region = {0, u16(t->rows - 1)};
    t->r = t->c = t->col_offset = 0;
    t->cursor_enabled = true;
    erase_screen_and_history(t);
}

// Allocated on first use, and kept.
static bool alloc_alt_buffers(vterm *t)
{
    // The copy and the second tab map are set together, so this one pointer answers for both.
    if (t->screen_buf_copy)
        return true;

    auto *copy = kalloc_array<u16>(vterm_cell_count(t));
    auto *tabs = kzalloc_array<u8>(vterm_cell_count(t));
    // Both or none: whichever allocation succeeded is given back, and a later switch can try
    // again.
    if (!copy || !tabs) {
        kfree_array(copy, vterm_cell_count(t));
        kfree_array(tabs, vterm_cell_count(t));
        return false;
    }

    t->screen_buf_copy = copy;
    t->other_tabs = tabs;
    return true;
}

static void save_main_screen(vterm *t)
{
    for (u32 row = 0; row < t->rows; row++)
        copy_cells(t, t->screen_buf_copy + row * t->cols, vterm_row(t, row));
    t->alt_saved_row = t->r;
    t->alt_saved_col = t->c;
}

static void restore_main_screen(vterm *t)
{
    ASSERT(t->screen_buf_copy != NULL);

    for (u32 row = 0; row < t->rows; row++)
        copy_cells(t, vterm_row(t, row), t->screen_buf_copy + row * t->cols);
    // The column may be equal to `cols`, so a wrap that was due when the screen was saved is still
    // due.
    t->r = t->alt_saved_row;
    t->c = t->alt_saved_col;
    vterm_damage_rows(t, 0, t->rows);
}

// The alternate screen starts out as a copy of the main one: programs clear it themselves.
void vterm_use_alt_buffer(vterm *t, bool on)
{
    // A second request to switch on must not get through, as it would save the alternate screen
    // over the copy of the main one. Without memory the terminal stays on the main screen.
    if (on == t->using_alt_buffer || !alloc_alt_buffers(t))
        return;

    if (on)
        save_main_screen(t);
    else
        restore_main_screen(t);

    // The same swaps serve both directions. The alternate screen's own region and tab marks are
    // thus kept until its next use.
    std::swap(t->region, t->other_region);
    std::swap(t->tabs, t->other_tabs);
    t->using_alt_buffer = on;
}

// The debug tools write past the tty, straight to its terminal.

#include <zomek/common/arith.h>
#include <zomek/common/string.h>
#include <zomek/kernel/snprintk.h>
#include <zomek/kernel/tty.h>

#include "termutil.h"

// Every write names its own colour, so on a video terminal reverse video has to be kept here.
static bool rev_colors;

void dp_write_raw(const char *fmt, ...)
{
    char buf[DP_WRITE_SIZE];
    va_list args;
    va_start(args, fmt);
    const size_t len = vsnprintk(buf, sizeof(buf), fmt, args);
    va_end(args);

    const tty *t = get_curr_process_tty();
    const u8 color = rev_colors ? make_color(COLOR_BLACK, COLOR_WHITE) : DEFAULT_COLOR;
    t->tintf->write(t->term, buf, min(len, sizeof(buf) - 1), color);
}

bool dp_is_serial_term()
{
    return get_curr_process_tty()->tparams.type == term_type_serial;
}

// clang-format off
void dp_move_cursor(int row, int col)    { dp_write_raw("\x1b[%d;%dH", row, col); }
void dp_move_left(int n)                 { dp_write_raw("\x1b[%dD", n); }
void dp_move_right(int n)                { dp_write_raw("\x1b[%dC", n); }
void dp_move_to_col(int col)             { dp_write_raw("\x1b[%dG", col); }
void dp_clear()                          { dp_write_raw("\x1b[2J"); }
void dp_set_cursor_enabled(bool enabled) { dp_write_raw("\x1b[?25%c", enabled ? 'h' : 'l'); }
void dp_switch_to_alt_buffer()           { dp_write_raw("\x1b[?1049h"); }
void dp_switch_to_default_buffer()       { dp_write_raw("\x1b[?1049l"); }
// clang-format on

static void set_reverse_video(bool on)
{
    if (dp_is_serial_term())
        dp_write_raw("%s", on ? REVERSE : RESET_ATTRS);
    else
        rev_colors = on;
}

void dp_reverse_colors()
{
    set_reverse_video(true);
}

void dp_reset_attrs()
{
    set_reverse_video(false);
}

void dp_trace_rect(dp_put_fn put, int row, int col, int h, int w)
{
    ASSERT(w >= 2);
    ASSERT(h >= 2);

    char side[DP_WRITE_SIZE / 2];
    memset(side, 'q', sizeof(side));

    char edge[DP_WRITE_SIZE];
    snprintk(edge, sizeof(edge), GFX_ON "l%.*sk" GFX_OFF, w - 2, side);
    put(row, col, edge);

    for (int r = row + 1; r < row + h - 1; r++) {
        put(r, col, VLINE);
        put(r, col + w - 1, VLINE);
    }

    snprintk(edge, sizeof(edge), GFX_ON "m%.*sj" GFX_OFF, w - 2, side);
    put(row + h - 1, col, edge);
}

void dp_draw_rect_raw(int row, int col, int h, int w)
{
    const auto put = [](int r, int c, const char *text) {
        dp_move_cursor(r, c);
        dp_write_raw("%s", text);
    };
    dp_trace_rect(put, row, col, h, w);
}

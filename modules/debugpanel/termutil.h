// Drawing on the calling process's terminal, with escape sequences.

#pragma once

#include <zomek/common/types.h>

#define RESET_ATTRS "\x1b[0m"
#define BOLD "\x1b[1m"
#define REVERSE "\x1b[7m"
#define RED "\x1b[31m"
#define GREEN "\x1b[32m"
#define MAGENTA "\x1b[35m"
#define WHITE "\x1b[37m"
#define BR_RED "\x1b[91m"
#define BR_GREEN "\x1b[92m"
#define BR_YELLOW "\x1b[93m"
#define BR_BLUE "\x1b[94m"
#define BR_WHITE "\x1b[97m"
#define WHITE_ON_RED "\x1b[97;41m"

// Between these two, letters draw lines: l, k, m and j corners, q and x sides, n a crossing.
#define GFX_ON "\x1b(0"
#define GFX_OFF "\x1b(B"
#define VLINE GFX_ON "x" GFX_OFF

constexpr size_t DP_WRITE_SIZE = 256; // what one call can write, with a NUL

[[gnu::format(printf, 1, 2)]] void dp_write_raw(const char *fmt, ...);

bool dp_is_serial_term();

// Rows and columns count from 1.
void dp_move_cursor(int row, int col);
void dp_move_left(int n);
void dp_move_right(int n);
void dp_move_to_col(int col);

void dp_clear();
void dp_set_cursor_enabled(bool enabled);
void dp_switch_to_alt_buffer();
void dp_switch_to_default_buffer();
void dp_reverse_colors();
void dp_reset_attrs();

// Each piece of the outline goes to put(row, col, text).
using dp_put_fn = void (*)(int row, int col, const char *text);
void dp_trace_rect(dp_put_fn put, int row, int col, int h, int w);
void dp_draw_rect_raw(int row, int col, int h, int w);

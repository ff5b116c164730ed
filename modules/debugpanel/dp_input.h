// Reading keys and lines from the panel's tty, which is in raw mode.

#pragma once

#include <zomek/kernel/kb.h>

struct fs_handle;

constexpr char DP_KEY_CTRL_C = 3;
constexpr char DP_KEY_BACKSPACE = 8;
constexpr char DP_KEY_ENTER = 13;
constexpr char DP_KEY_CTRL_T = 20;
constexpr char DP_KEY_ESC = 27;
constexpr char DP_KEY_DEL = 127;

extern fs_handle *dp_input_handle;

void dp_set_input_blocking(bool blocking);

// A pending signal makes each of these fail with -EINTR, which is how the panel can be killed.

// 1, 0 at the end of input, or an error: -EAGAIN unless the input is blocking.
[[nodiscard]] int dp_read_byte(char *c);

// 0 or an error.
[[nodiscard]] int dp_read_ke_from_tty(key_event *ke);

// Lets the user edit the text in `buf`. Its new length, or an error.
[[nodiscard]] int dp_read_line(char *buf, size_t size);

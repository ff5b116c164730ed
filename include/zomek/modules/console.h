// The console: video terminals, the VGA text screen, and the filter that turns the escape
// sequences written to a video tty into actions of its terminal.

#pragma once

struct console_data;
struct tty;

// Starts the first terminal on the VGA text screen.
void init_textmode_console();

// The state of one tty's filter.
console_data *alloc_console_data();
void free_console_data(console_data *cd); // null is allowed

// These three do nothing for a serial tty, which has no filter.
void reset_console_data(tty *t);              // back to the first character sets and rendition
void tty_reset_filter_ctx(tty *t);            // installs the filter, outside any sequence
void tty_update_default_state_tables(tty *t); // follows a change of termios::c_cc

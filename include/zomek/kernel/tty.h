// A tty joins a terminal to an input queue, a line discipline and the settings of both.
// All of them are made at start-up and none ever goes away.

#pragma once

#include <zomek/kernel/kb.h>
#include <zomek/kernel/ringbuf.h>
#include <zomek/kernel/sync.h>
#include <zomek/kernel/term.h>
#include <zomek/kernel/termios.h>

struct console_data;
struct devfs_file;
struct tty_ctrl_handler;

constexpr size_t TTY_INPUT_BUF_SIZE = 1024;

struct tty {
    struct term *term;
    const term_interface *tintf;
    term_params tparams;
    struct console_data *console_data; // the output filter's state; null for a serial tty
    devfs_file *devfile;
    char dev_filename[16];
    u32 minor;
    u16 serial_port_fwd; // the UART of a serial tty; 0 for a video tty
    u8 *input_buf;       // the storage of input_rb

    // The fields below are guarded by disabling preemption.
    int fg_pgid; // the foreground process group; 0 for none
    termios c_term;
    const tty_ctrl_handler **ctrl_handlers; // one for each input byte, following c_term.c_cc
    u8 curr_color;
    bool mediumraw_mode; // deliver presses and releases, not characters
    bool kd_gfx_mode;    // a program draws on the screen itself

    ringbuf input_rb;
    int end_line_delim_count; // how many bytes of input_rb end a line
    kcond input_cond;         // there may be something to read
    kcond output_cond;        // a reader made room
};

// The tty that is on the screen and gets the keys. Null until the ttys exist.
extern tty *__curr_tty;

inline int tty_get_num(const tty *t)
{
    return t->minor;
}

tty *get_serial_tty(int n);
tty *get_curr_process_tty(); // the caller's controlling tty, or null

// Shows another tty; -1 while the current one is in graphics mode.
int set_curr_tty(tty *t);

void tty_write_on_all_ttys(const char *buf, size_t len);

// Passes the event's character through the line discipline. When the queue is full, the caller
// either waits for room or loses the character.
void tty_send_keyevent(tty *t, key_event ke, bool block);

// The terminal's answer to a program's question, as if typed. Dropped whole if it does not fit.
void tty_send_reply(tty *t, const char *reply);

void tty_inbuf_reset(tty *t);

void tty_reset_termios(tty *t);
void tty_set_raw_mode(tty *t);
void tty_setup_for_panic(tty *t);

// These two clean up after a process, which may have no tty any more: null is allowed.
void tty_set_medium_raw_mode(tty *t, bool enabled);
void tty_restore_kd_text_mode(tty *t);

// What the files of the tty layer share.

#pragma once

#include <zomek/kernel/tty.h>
#include <zomek/kernel/user_ptr.h>

constexpr u16 TTY_MAJOR = 4;
constexpr u16 TTYAUX_MAJOR = 5;
constexpr u16 TTY_SERIAL_MINOR_BASE = 64;

constexpr u32 TTY_READ_BUF_SIZE = 4096;

// Input that one open file has taken from the tty's queue and not yet given to its reader.
struct tty_handle_extra {
    u8 *read_buf;
    u32 read_pos;
    u32 read_buf_used;
    bool read_allowed_to_return; // the bytes held are complete: a line, or VMIN of them
};

extern tty *ttys[128]; // by minor number

inline bool tty_is_serial(const tty *t)
{
    return t->serial_port_fwd != 0;
}

inline bool tty_is_canonical(const tty *t)
{
    return t->c_term.c_lflag & ICANON;
}

// tty.cpp
tty *get_console_tty();
ssize_t tty_write_int(tty *t, const char *buf, size_t len);

// tty_files.cpp. Failures are fatal, except for a single tty's file.
void init_tty_driver();
void init_ttyaux();
[[nodiscard]] int tty_create_file(tty *t);

// tty_inbuf.cpp: the input queue. Preemption must be disabled.
void tty_input_init(tty *t);
bool tty_is_line_delim_char(const tty *t, u8 c);
bool tty_inbuf_write_elem(tty *t, u8 c);
u8 tty_inbuf_read_elem(tty *t);
bool tty_inbuf_drop_last_written_elem(tty *t);
void tty_inbuf_recount_delims(tty *t);

inline bool tty_inbuf_is_empty(const tty *t)
{
    return ringbuf_is_empty(&t->input_rb);
}

// tty_input.cpp: the line discipline.
void tty_update_ctrl_handlers(tty *t);
void tty_keypress_echo(tty *t, u8 c);

// tty_keys.cpp
extern keypress_handler_elem tty_keypress_handler_elem;

// tty_read.cpp
ssize_t tty_read_int(tty *t, tty_handle_extra *eh, bool nonblock, char *buf, size_t size);
bool tty_read_ready_int(const tty *t, const tty_handle_extra *eh, bool nonblock);

// tty_ioctl.cpp
int tty_ioctl_int(tty *t, ulong request, user_ptr<void> arg);

// tty_termios.cpp
void tty_set_termios(tty *t, const termios &tio);
void tty_set_kd_graphics_mode(tty *t);

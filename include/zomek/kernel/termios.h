// The settings and requests of a tty, as Linux defines them for i386.

#pragma once

#include <zomek/common/types.h>

// Indexes of termios::c_cc.
enum termios_cc : u8 {
    VINTR = 0,
    VQUIT = 1,
    VERASE = 2,
    VKILL = 3,
    VEOF = 4,
    VTIME = 5,
    VMIN = 6,
    VSTART = 8,
    VSTOP = 9,
    VSUSP = 10,
    VEOL = 11,
    VREPRINT = 12,
    VDISCARD = 13,
    VWERASE = 14,
    VLNEXT = 15,
    VEOL2 = 16,
    NCCS = 19,
};

struct termios {
    u32 c_iflag;
    u32 c_oflag;
    u32 c_cflag;
    u32 c_lflag;
    u8 c_line;
    u8 c_cc[NCCS]; // a character of 0 is disabled
};

// A C library's record is longer, but this is all that the ioctls move.
static_assert(sizeof(termios) == 36);

constexpr bool is_control_char(const termios &tio, termios_cc slot, u8 c)
{
    return c != 0 && c == tio.c_cc[slot];
}

enum termios_iflag : u32 {
    INLCR = 0x40,
    IGNCR = 0x80,
    ICRNL = 0x100,
    IXON = 0x400,
};

enum termios_oflag : u32 {
    OPOST = 0x1,
    ONLCR = 0x4,
};

enum termios_cflag : u32 {
    B38400 = 0xf,
    CS8 = 0x30,
    CREAD = 0x80,
};

enum termios_lflag : u32 {
    ISIG = 0x1,
    ICANON = 0x2,
    ECHO = 0x8,
    ECHOE = 0x10,
    ECHOK = 0x20,
    ECHONL = 0x40,
    ECHOCTL = 0x200,
    ECHOKE = 0x800,
    IEXTEN = 0x8000,
};

struct winsize {
    u16 ws_row;
    u16 ws_col;
    u16 ws_xpixel;
    u16 ws_ypixel;
};

enum tty_request : u32 {
    KDGKBTYPE = 0x4b33,
    KDSETMODE = 0x4b3a,
    KDGKBMODE = 0x4b44,
    KDSKBMODE = 0x4b45,
    TCGETS = 0x5401,
    TCSETS = 0x5402,
    TCSETSW = 0x5403,
    TCSETSF = 0x5404,
    TIOCSCTTY = 0x540e,
    TIOCGPGRP = 0x540f,
    TIOCSPGRP = 0x5410,
    TIOCGWINSZ = 0x5413,
    TIOCNOTTY = 0x5422,
};

constexpr u8 KB_101 = 2;

constexpr int KD_TEXT = 0;
constexpr int KD_GRAPHICS = 1;

constexpr int K_XLATE = 1;
constexpr int K_MEDIUMRAW = 2;

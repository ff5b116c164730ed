// Terminals: devices that show text. There are two kinds, video and serial, and each is reached
// only through its table of operations. Kernel messages and panics go to the current terminal.

#pragma once

#include <zomek/common/types.h>
#include <zomek/kernel/video.h>

// What an instance of either kind begins with.
struct term {
    bool initialized;
};

enum term_type : u32 {
    term_type_video,
    term_type_serial,
};

struct term_params {
    u16 rows;
    u16 cols;
    term_type type;
    const video_interface *vi; // null for a serial terminal
};

constexpr u32 TERM_MAX_WRITE = 65535; // a longer write is cut
constexpr int TERM_DEFAULT_SCROLLBACK = -1;
constexpr int TERM_CURSOR_COL = -1;

struct term_action;

// Sees each byte before a video terminal does, with interrupts disabled. It may replace the byte,
// change the colour for the rest of the write, and leave an action to be run next. Returns
// whether the byte is to be shown.
using term_filter = bool (*)(u8 *c, u8 *color, term_action *a, void *ctx);

// From write() to restart_output() the operations work in every context and are complete when
// they return. They sleep only if the caller can.
struct term_interface {
    term_type (*get_type)();
    bool (*is_initialized)(term *t);
    void (*get_params)(term *t, term_params *out);

    void (*write)(term *t, const char *buf, u32 len, u8 color);
    void (*scroll_up)(term *t, u32 rows);
    void (*scroll_down)(term *t, u32 rows);
    void (*set_col_offset)(term *t, int col); // erasing stops there; may be TERM_CURSOR_COL

    // While paused, a terminal takes text but draws nothing. Pauses nest; a panic ends them all.
    void (*pause_output)(term *t);
    void (*restart_output)(term *t);

    void (*set_filter)(term *t, term_filter filter, void *ctx);

    // The first instance is static, so that it can start without a heap. It is never released.
    term *(*get_first_term)();
    int (*video_term_init)(term *t, const video_interface *vi, u16 rows, u16 cols, int extra_rows);
    int (*serial_term_init)(term *t, u16 uart_port);
    term *(*alloc)();
    void (*free)(term *t);
    void (*dispose)(term *t); // undoes a successful init

    void (*debug_dump_font_table)(term *t);
};

// Null when that kind is not built in.
extern const term_interface *video_term_intf;
extern const term_interface *serial_term_intf;

// Null until start-up chooses the first terminal.
extern const term_interface *__curr_term_intf;
extern term *__curr_term;

inline bool term_is_initialized()
{
    return __curr_term_intf && __curr_term_intf->is_initialized(__curr_term);
}

inline void term_write(const char *buf, u32 len, u8 color)
{
    __curr_term_intf->write(__curr_term, buf, len, color);
}

inline void term_restart_output()
{
    __curr_term_intf->restart_output(__curr_term);
}

void register_term_intf(const term_interface *intf);

// Start-up calls one of these three. The null terminal discards its output.
void init_first_video_term(const video_interface *vi, u16 rows, u16 cols, int extra_rows);
void init_first_term_null();
void init_first_serial_term(u16 uart_port);

// Gives the screen to another video terminal. Preemption must be disabled.
void set_curr_video_term(term *t);

// Describes the terminal of the caller's controlling tty, or else the current one.
void process_term_read_info(term_params *out);

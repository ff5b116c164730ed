// A video tty on the host: the kernel's own terminal, filter and line discipline, over a back end
// that records what it is told to draw. The unit tests and the fuzzer share it.

#pragma once

#include "kernel/tty/tty_int.h"
#include "modules/console/vterm.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Aborts when the terminal breaks a rule of video_interface.
struct recorded_screen {
    int rows;
    int cols;
    std::vector<u16> cells;
    int cursor_row;
    int cursor_col;
    bool cursor_visible;
    bool banner_refreshing = true;
    int rows_drawn;
    std::function<void()> interrupt; // runs once, in the middle of the next drawing

    u16 at(int row, int col) const { return cells.at(row * cols + col); }

    // The rows, each without its trailing blanks and followed by '|', down to the last with text.
    std::string text() const;
};

extern recorded_screen screen;
extern const video_interface recording_vi;
extern const video_interface scrolling_vi; // the same, with scroll_one_line_up()

// The rest of the kernel, as far as a tty sees it.
struct host_state {
    int allocations_left = -1; // negative: no limit
    int live_allocations;
    std::vector<int> signals;        // sent to the foreground group
    int reader_wakeups;              // calls of kcond_signal_all() on the tty's input_cond
    std::function<void()> meanwhile; // runs once, in place of the next wait for a mutex or input
};

extern host_state host;

// Starts on the screen. To have two, pause the first before making the second.
struct console_rig : noncopyable {
    explicit console_rig(int rows = 4, int cols = 10, int history = 6,
                         const video_interface *vi = &recording_vi);
    ~console_rig();

    void write(std::string_view text);
    void write_from_interrupt(std::string_view text);
    void type(std::string_view keys);
    std::string take_input();
    void change_termios(const std::function<void(termios &)> &change);

    // Whether the recorded screen shows the terminal's cells and cursor.
    bool screen_is_current() const;

    tty t = {};
    vterm *vt;

private:
    u8 input_buf_[TTY_INPUT_BUF_SIZE];
    const tty_ctrl_handler *ctrl_handlers_[256];
};

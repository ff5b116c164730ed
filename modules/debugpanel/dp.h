// The debug panel: a frame, and screens that draw in it.
//
// It runs inside the system call of the program that opened it, on that program's tty. There is
// one panel at a time, which is what guards every variable in this directory.

#pragma once

#include <zomek/kernel/kb.h>

#include "termutil.h"

struct dp_screen {
    list_node node;
    int index;   // the screen's tab, counted from 0
    int row_off; // the first content row that is shown
    int row_max; // the last content row that was written
    const char *label;

    // Each may be null.
    void (*first_setup)(); // once, when the module starts
    void (*draw_func)();
    void (*on_dp_enter)(); // whenever the panel opens,
    void (*on_dp_exit)();  // and closes
    kb_handler_action (*on_keypress)(key_event ke);
};

void dp_register_screen(dp_screen *screen);

extern int dp_rows, dp_cols; // of the terminal
extern int dp_start_row, dp_start_col, dp_end_row;
extern int dp_screen_start_row;

extern bool ui_need_update;
extern const char *modal_msg; // to be shown in an alert box after the next redraw

// These write content, which scrolls. Column 0 stands for the frame's left margin.
[[gnu::format(printf, 3, 4)]] void dp_write(int row, int col, const char *fmt, ...);
void dp_draw_rect(const char *label, const char *color, int row, int col, int h, int w);

// Writes content row after row.
struct dp_lines {
    int row = dp_screen_start_row;
    int col = 0;

    [[gnu::format(printf, 2, 3)]] void add(const char *fmt, ...);
    void skip() { add("%s", ""); }
};

// The tasks: straight to the terminal, or as content with one row in reverse video.
struct task;
void dp_dump_task_list(bool kernel_threads);
void dp_draw_task_list(dp_lines &lines, int selected_tid);
bool dp_is_listed(const task *ti, bool kernel_threads);

void init_dp_tracing();
void dp_tracing_screen();

int dp_mini_debugger_tool(ulong, ulong, ulong, ulong);

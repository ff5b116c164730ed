// For those who implement a terminal: every request is an action, and the action ring makes the
// actions of one terminal run in the order in which they were asked for.

#pragma once

#include <zomek/common/arith.h>
#include <zomek/kernel/safe_ringbuf.h>
#include <zomek/kernel/sync.h>
#include <zomek/kernel/term.h>

#include <limits>

// Rows and columns count from 0.
enum term_action_type : u8 {
    term_action_none,
    term_action_write,        // text, through the output filter
    term_action_direct_write, // text, past the filter
    term_action_del,          // term_del_kind, term_erase_mode
    term_action_scroll,       // rows, term_scroll_dir: moves the view through the history
    term_action_set_col_offset,
    term_action_move_cur,     // row, column
    term_action_move_cur_rel, // rows down, columns right
    term_action_reset,
    term_action_pause_output,
    term_action_restart_output,
    term_action_enable_cursor,  // 0 or 1
    term_action_use_alt_buffer, // 0 or 1
    term_action_non_buf_scroll, // rows, term_scroll_dir: moves the text of the scroll region
    term_action_ins_blank_lines,
    term_action_delete_lines,
    term_action_set_scroll_region, // first row, last row
    term_action_ins_blank_chars,
    term_action_del_chars_in_line,
    term_action_erase_chars_in_line,
};

enum term_del_kind {
    term_del_prev_char,
    term_del_prev_word,
    term_del_erase_in_display,
    term_del_erase_in_line,
};

enum term_erase_mode {
    term_erase_from_cursor,
    term_erase_to_cursor,
    term_erase_all,
    term_erase_all_and_history,
};

enum term_scroll_dir {
    term_scroll_up,
    term_scroll_down,
};

struct term_action {
    term_action_type type;
    u8 color; // these two belong to the writes
    u16 len;
    union {
        const char *buf; // the writer's own bytes, not a copy
        s16 args[2];
    };
};

static_assert(sizeof(term_action) == 2 * sizeof(void *));

// More than any screen has rows or columns, so a larger argument can stand for this one.
constexpr int TERM_MAX_ARG = std::numeric_limits<s16>::max();

constexpr term_action make_term_action(term_action_type type, int arg1 = 0, int arg2 = 0)
{
    const auto saturate = [](int arg) { return s16(clamp(arg, -TERM_MAX_ARG, TERM_MAX_ARG)); };
    return {.type = type, .args = {saturate(arg1), saturate(arg2)}};
}

constexpr term_action make_term_write(term_action_type type, const char *buf, u32 len, u8 color)
{
    return {.type = type, .color = color, .len = u16(min(len, TERM_MAX_WRITE)), .buf = buf};
}

// Each terminal has one.
struct term_rb_data {
    kmutex lock;     // held by the task that is running the queued actions
    safe_ringbuf rb; // touched only by tasks, with preemption disabled
    term_action actions_buf[32];
};

// Must tolerate being entered again, by a caller that cannot wait, while it is at work.
using term_executor = void (*)(term *t, const term_action &a);

void init_term_rb_data(term_rb_data *d);
void dispose_term_rb_data(term_rb_data *d);

// For any context. On return the action has run, in this task or in another.
void term_execute_or_enqueue_action(term *t, term_rb_data *d, const term_action &a,
                                    term_executor exec);

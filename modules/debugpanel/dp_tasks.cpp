// The Tasks screen: every task, and in select mode a way to stop, continue, kill or trace one.

#include <zomek/kernel/task.h>

#include "dp.h"
#include "dp_input.h"

#define ACTION(key, text) BR_WHITE key RESET_ATTRS ": " text
#define AND " " VLINE " "

static constexpr int NO_TASK = -1;

static enum {
    dp_tasks_mode_default,
    dp_tasks_mode_sel
} mode;

// The selection follows its task while that lives, and otherwise stays at its place in the table.
static int sel_tid;
static int sel_index;
static int max_idx;

static void update_selection()
{
    preempt_guard no_preempt;
    const bool sel_tid_found = sel_tid != NO_TASK && get_task(sel_tid);

    int curr_idx = 0;
    for (const task &ti : all_tasks()) {
        if (!dp_is_listed(&ti, true))
            continue;

        if (sel_tid_found && ti.tid == sel_tid)
            sel_index = curr_idx;
        else if (!sel_tid_found && curr_idx <= sel_index)
            sel_tid = ti.tid;
        curr_idx++;
    }

    max_idx = curr_idx - 1;
    sel_index = min(sel_index, max_idx);
}

static void dp_show_tasks()
{
    dp_lines lines;
    const bool selecting = mode == dp_tasks_mode_sel;

    // clang-format off
    if (selecting) {
        update_selection();
        lines.add(ACTION("ESC", "exit select mode") AND ACTION("r", "refresh") AND
                  ACTION("Ctrl+T", "tracing mode") AND ACTION("t", "trace task "));
        lines.add(ACTION("k", "kill") AND ACTION("s", "stop") AND ACTION("c", "continue "));
    } else {
        lines.add(ACTION("<ENTER>", "select mode") AND ACTION("r", "refresh") AND
                  ACTION("Ctrl+T", "tracing mode"));
        lines.skip();
    }
    // clang-format on

    lines.skip();
    dp_draw_task_list(lines, selecting ? sel_tid : NO_TASK);
}

// The panel's own task and kernel threads are off limits. The messages may be null.
static bool may_touch_selected(const char *own_task_msg, const char *kernel_thread_msg)
{
    if (sel_tid != get_curr_tid() && sel_tid < KERNEL_TID_START)
        return true;

    modal_msg = sel_tid == get_curr_tid() ? own_task_msg : kernel_thread_msg;
    return false;
}

static void kill_selected()
{
    static constexpr char refusal[] = "Killing kernel threads or pid 1 is not allowed";

    if (!may_touch_selected("Killing the debug panel's process is not allowed", refusal))
        return;

    if (sel_tid == 1)
        modal_msg = refusal;
    else
        send_signal(sel_tid, SIGKILL, 0);
}

static void toggle_tracing_of_selected()
{
    preempt_guard no_preempt;
    if (task *ti = get_task(sel_tid))
        ti->traced = !ti->traced;
}

static bool handle_select_mode_key(key_event ke)
{
    if (ke.key == KEY_UP || ke.key == KEY_DOWN) {
        sel_index = clamp(sel_index + (ke.key == KEY_UP ? -1 : 1), 0, max_idx);
        sel_tid = NO_TASK;
        return true;
    }

    switch (ke.print_char) {
    case 'k':
        kill_selected();
        return true;
    case 's':
        if (may_touch_selected("Stopping the debug panel's process is not allowed",
                               "Stopping kernel threads is not allowed"))
            send_signal(sel_tid, SIGSTOP, 0);
        return true;
    case 'c':
        if (may_touch_selected(nullptr, nullptr))
            send_signal(sel_tid, SIGCONT, 0);
        return true;
    case 't':
        if (may_touch_selected("Cannot trace the debug panel process",
                               "Cannot trace kernel threads for syscalls"))
            toggle_tracing_of_selected();
        return true;
    case DP_KEY_ESC:
        mode = dp_tasks_mode_default;
        return true;
    default:
        return false;
    }
}

static kb_handler_action dp_tasks_keypress(key_event ke)
{
    if (ke.print_char == DP_KEY_CTRL_T)
        dp_tracing_screen();
    else if (ke.print_char == DP_KEY_ENTER && mode == dp_tasks_mode_default)
        mode = dp_tasks_mode_sel;
    else if (ke.print_char != 'r' && !(mode == dp_tasks_mode_sel && handle_select_mode_key(ke)))
        return kb_handler_nak;

    ui_need_update = true;
    return kb_handler_ok_and_continue;
}

static void dp_tasks_enter()
{
    mode = dp_tasks_mode_default;
    sel_index = 0;
    sel_tid = NO_TASK;
}

[[gnu::constructor]] static void dp_tasks_init()
{
    static dp_screen screen = {
        .index = 3,
        .label = "Tasks",
        .first_setup = init_dp_tracing,
        .draw_func = dp_show_tasks,
        .on_dp_enter = dp_tasks_enter,
        .on_keypress = dp_tasks_keypress,
    };
    dp_register_screen(&screen);
}

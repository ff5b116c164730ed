// The table of tasks, as the Tasks screen, the tracing screen and ps show it.

#include <zomek/common/string.h>
#include <zomek/kernel/snprintk.h>
#include <zomek/kernel/task.h>
#include <zomek/kernel/tty.h>
#include <zomek/kernel/worker_thread.h>

#include "dp.h"

static constexpr size_t MAX_CMDLINE_LEN = 31;

// clang-format off
static constexpr char HEADER[] =
    " pid   " VLINE " pgid " VLINE " sid  " VLINE " ppid " VLINE " S   " VLINE " tty " VLINE " cmdline                       ";
static constexpr char RULE[] =
    GFX_ON "qqqqqqqnqqqqqqnqqqqqqnqqqqqqnqqqqqnqqqqqnqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq" GFX_OFF;
static constexpr char ROW[] =
    " %-5d " VLINE " %-4d " VLINE " %-4d " VLINE " %-4d " VLINE " %-3s " VLINE "  %-2d " VLINE " %-30s";
// clang-format on

bool dp_is_listed(const task *ti, bool kernel_threads)
{
    return ti != kernel_process && (kernel_threads || !is_kernel_thread(ti));
}

static void describe_command(const task *ti, char (&buf)[MAX_CMDLINE_LEN + 1])
{
    size_t len;

    if (const worker_thread *wth = ti->worker_thread) {
        const char *name = wth_get_name(wth);
        len = snprintk(buf, sizeof(buf), "<wth:%s(%d)>", name ? name : "generic",
                       wth_get_priority(wth));
    } else if (is_kernel_thread(ti)) {
        len = snprintk(buf, sizeof(buf), "<%s>", ti->kthread_name);
    } else {
        const char *cmdline = ti->pi->debug_cmdline;
        len = snprintk(buf, sizeof(buf), "%s", cmdline && *cmdline ? cmdline : "<n/a>");
    }

    if (len > MAX_CMDLINE_LEN)
        strcpy(&buf[sizeof(buf) - sizeof("...")], "...");

    // A program chooses its arguments, and must not get to send escape sequences with them.
    for (char *c = buf; *c; c++)
        if (!isprint(*c))
            *c = '?';
}

static void format_row(const task *ti, char (&row)[DP_WRITE_SIZE])
{
    const process *pi = ti->pi;
    const int tty_num = !is_kernel_thread(ti) && pi->proc_tty ? tty_get_num(pi->proc_tty) : 0;

    char state[4];
    snprintk(state, sizeof(state), "%c%s%s", "?rRsZ"[ti->state], ti -> stopped ? "S" : "",
             ti->traced ? "t" : "");

    char command[MAX_CMDLINE_LEN + 1];
    describe_command(ti, command);

    snprintk(row, sizeof(row), ROW, ti->tid, pi->pgid, pi->sid, pi->parent_pid, state, tty_num,
             command);
}

template <typename Put>
static void for_each_row(bool kernel_threads, Put put)
{
    preempt_guard no_preempt;

    for (const task &ti : all_tasks()) {
        if (dp_is_listed(&ti, kernel_threads)) {
            char row[DP_WRITE_SIZE];
            format_row(&ti, row);
            put(&ti, row);
        }
    }
}

void dp_dump_task_list(bool kernel_threads)
{
    dp_write_raw("\r\n%s\r\n", HEADER);
    dp_write_raw("%s\r\n", RULE);
    for_each_row(kernel_threads,
                 [](const task *, const char *row) { dp_write_raw("%s\r\n", row); });
}

void dp_draw_task_list(dp_lines &lines, int selected_tid)
{
    lines.add("%s", HEADER);
    lines.add("%s", RULE);

    for_each_row(true, [&](const task *ti, const char *row) {
        if (ti->tid == selected_tid)
            dp_reverse_colors();
        lines.add("%s", row);
        if (ti->tid == selected_tid)
            dp_reset_attrs();
    });
    lines.skip();
}

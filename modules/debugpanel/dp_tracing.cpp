// The tracing screen: a prompt that takes one key for a command, and shows events as they come.

#include <zomek/common/itoa.h>
#include <zomek/common/string.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/process_ids.h>
#include <zomek/kernel/snprintk.h>
#include <zomek/kernel/syscalls.h>
#include <zomek/kernel/task.h>

#include "dp.h"
#include "dp_input.h"
#include "dp_tracing.h"

static constexpr size_t LINE_BUF_SIZE = TRACED_SYSCALLS_STR_SIZE;
static constexpr u32 EVENT_WAIT_TICKS = 25;
static constexpr int MAX_TID_LEN = 15;
static constexpr int MAX_PRINTK_LEVEL = 100;

static char *line_buf;

void init_dp_tracing()
{
    dp_allocate_rend_bufs();
    if (!(line_buf = kalloc_array<char>(LINE_BUF_SIZE)))
        panic("[dp] Unable to allocate line_buf");
}

static void dump_event(trace_event *e)
{
    if (e->type == te_printk) {
        dp_dump_printk_event(e);
        return;
    }

    dp_dump_event_prefix(e);
    if (e->type == te_sys_enter || e->type == te_sys_exit)
        dp_dump_syscall_event(e);
    else if (e->type == te_signal_delivered)
        dp_write_raw(BR_YELLOW "GOT SIGNAL: " RESET_ATTRS "%s[%d]\r\n", get_signal_name(e->signum),
                     e->signum);
    else if (e->type == te_killed)
        dp_write_raw(BR_RED "KILLED BY SIGNAL: " RESET_ATTRS "%s[%d]\r\n",
                     get_signal_name(e->signum), e->signum);
    else
        dp_write_raw(BR_RED "<unknown event %d>\r\n" RESET_ATTRS, e->type);
}

// True when Enter ended it, rather than "q" or an error.
static bool show_events_until_key()
{
    for (;;) {
        char c = '\0';
        const int rc = dp_read_byte(&c);
        if ((rc < 0 && rc != -EAGAIN) || c == 'q' || c == DP_KEY_ENTER)
            return c == DP_KEY_ENTER;

        trace_event e;
        if (read_trace_event(&e, EVENT_WAIT_TICKS))
            dump_event(&e);
    }
}

static bool offer_remaining_events()
{
    int count = tracing_get_in_buffer_events_count();
    if (!count)
        return true;

    dp_write_raw("Discard remaining %d events in the buf? [Y/n] ", count);

    char answer;
    do {
        if (dp_read_byte(&answer) <= 0)
            return false;
        if (answer == DP_KEY_ENTER)
            answer = 'y';
    } while (answer != 'y' && answer != 'n');
    dp_write_raw("%c\r\n", answer);

    // Only those that were counted: the log may keep filling the ring.
    for (trace_event e; count-- && read_trace_event_noblock(&e);)
        if (answer == 'n')
            dump_event(&e);

    dp_close_printk_line();
    return true;
}

// False when the screen is to be left.
static bool trace_until_key()
{
    dp_write_raw("\r\n" GREEN "-- Tracing active --" RESET_ATTRS "\r\n\r\n");

    dp_set_input_blocking(false);
    __tracing_on = true;
    const bool stay = show_events_until_key();
    __tracing_on = false;
    dp_set_input_blocking(true);

    dp_close_printk_line();
    if (!stay)
        return false;

    dp_write_raw(RED "-- Tracing stopped --" RESET_ATTRS "\r\n");
    return offer_remaining_events();
}

// False after a read error, which the screen's own next read meets too.
static bool edit_line(const char *prompt)
{
    dp_move_to_col(1);
    dp_write_raw(BR_YELLOW "%s" RESET_ATTRS, prompt);
    return dp_read_line(line_buf, LINE_BUF_SIZE) >= 0;
}

static void complain()
{
    dp_write_raw("\r\n" RED "Invalid input\r\n" RESET_ATTRS);
}

static void edit_expression()
{
    get_traced_syscalls_str(line_buf, LINE_BUF_SIZE);
    if (edit_line("expr> ") && set_traced_syscalls(line_buf))
        complain();
}

static void edit_printk_level()
{
    line_buf[0] = '\0';
    if (!edit_line("Level [0, 100]: "))
        return;

    const char *end;
    int error;
    const long level = zomek_strtol(line_buf, &end, 10, &error);

    if (error || *end || !IN_RANGE_INC(level, 0, MAX_PRINTK_LEVEL))
        complain();
    else
        __tracing_printk_lvl = level;
}

// Lists the traced tasks in line_buf. Each that fits is traced no longer.
static void take_traced_tids()
{
    preempt_guard no_preempt;
    size_t len = 0;
    line_buf[0] = '\0';

    for (task &ti : all_tasks()) {
        char tid[16];
        const size_t tid_len = ti.traced ? snprintk(tid, sizeof(tid), "%d,", ti.tid) : 0;

        if (tid_len && len + tid_len < LINE_BUF_SIZE) {
            strcpy(&line_buf[len], tid);
            len += tid_len;
            ti.traced = false;
        }
    }
}

// How many tasks it found, or -1 at the first word that is no tid.
static int trace_tids(const char *list)
{
    preempt_guard no_preempt;
    int count = 0;

    for (const char *s = list, *end; *s; s = end) {
        if (*s == ',' || *s == ' ') {
            end = s + 1;
            continue;
        }

        const long tid = strtol(s, &end, 10);
        if (tid < 1 || end - s > MAX_TID_LEN || (*end && *end != ',' && *end != ' '))
            return -1;

        if (task *ti = get_task(tid)) {
            ti->traced = true;
            count++;
        }
    }
    return count;
}

static void edit_traced_tasks()
{
    take_traced_tids();
    if (!edit_line("PIDs> "))
        return;

    dp_write_raw("\r\n");
    if (const int count = trace_tids(line_buf); count < 0)
        dp_write_raw("Invalid input\r\n");
    else
        dp_write_raw("Tracing %d tasks\r\n", count);
}

static void list_traced_syscalls()
{
    dp_write_raw("\r\n\r\n" BR_YELLOW "Traced syscalls list" RESET_ATTRS "\r\n");
    for (u32 sn = 0; sn < MAX_SYSCALLS; sn++)
        if (traced_syscalls[sn])
            dp_write_raw("%s ", dp_syscall_name(sn));
    dp_write_raw("\r\n");
}

static void show_help();

static constexpr struct {
    char key;
    const char *help; // null for the help itself
    void (*run)();
} commands[] = {
    {'o', "Toggle always enter + exit", [] { __force_exp_block = !__force_exp_block; }},
    {'b', "Toggle dump big buffers", [] { __tracing_dump_big_bufs = !__tracing_dump_big_bufs; }},
    {'e', "Edit syscalls wildcard expr " RED "[1]" RESET_ATTRS, edit_expression},
    {'k', "Set trace_printk() level", edit_printk_level},
    {'l', "List traced syscalls", list_traced_syscalls},
    {'p', "Dump user tasks list", [] { dp_dump_task_list(false); }},
    {'P', "Dump full task list", [] { dp_dump_task_list(true); }},
    {'t', "Edit list of traced PIDs", edit_traced_tasks},
    {'h', nullptr, show_help},
};

#define BRIGHT(text) BR_WHITE text RESET_ATTRS

static void show_help()
{
    dp_write_raw("\r\n\r\n" BR_YELLOW "Tracing mode help" RESET_ATTRS "\r\n");
    for (const auto &command : commands)
        if (command.help)
            dp_write_raw("  " BRIGHT("%c") "     : %s\r\n", command.key, command.help);

    // clang-format off
    dp_write_raw("  " BRIGHT("q") "     : Back to the debug panel\r\n"
                 "  " BRIGHT("ENTER") " : Start / stop tracing\r\n\r\n" RED "[1]" RESET_ATTRS " ");
    dp_write_raw("In the wildcard expr the " BRIGHT("*") " character is allowed only once, at the end.\r\n"
                 "The " BRIGHT("!") " character can be used, at the beginning of each sub-expr, to negate it.\r\n");
    dp_write_raw("Single sub-expressions are separated by comma or space. The " BRIGHT("?") " character is\r\n"
                 "supported and has the usual meaning (matches 1 single char, any).\r\n"
                 BRIGHT("Example: ") "read*,write*,!readlink* \r\n");
    // clang-format on
}

static void show_header()
{
    const auto on_off = [](bool on) { return on ? GREEN "ON" RESET_ATTRS : RED "OFF" RESET_ATTRS; };

    // clang-format off
    dp_write_raw(BR_YELLOW "Zomek syscall tracing (h: help)\r\n" RESET_ATTRS);
    dp_write_raw(VLINE " Always ENTER+EXIT: %s " VLINE " Big bufs: %s  "
                 VLINE " #Sys traced: " BR_BLUE "%d" RESET_ATTRS " "
                 VLINE " #Tasks traced: " BR_BLUE "%d" RESET_ATTRS " " VLINE "\r\n"
                 VLINE " Printk lvl: " BR_BLUE "%d" RESET_ATTRS "\r\n",
                 on_off(__force_exp_block), on_off(__tracing_dump_big_bufs),
                 get_traced_syscalls_count(), get_traced_tasks_count(), __tracing_printk_lvl);
    // clang-format on

    get_traced_syscalls_str(line_buf, LINE_BUF_SIZE);
    dp_write_raw(VLINE " Trace expr: " BR_YELLOW "%s" RESET_ATTRS "\r\n", line_buf);
    dp_write_raw(BR_YELLOW "> " RESET_ATTRS);
}

// False when the screen is to be left.
static bool run_command(char key)
{
    if (key == 'q' || (key == DP_KEY_ENTER && !trace_until_key()))
        return false;

    bool known = key == DP_KEY_ENTER;
    for (const auto &command : commands) {
        if (command.key == key) {
            dp_write_raw("%c", key);
            command.run();
            known = true;
        }
    }

    if (known) {
        dp_write_raw("\r\n\r\n");
        show_header();
    }
    return true;
}

void dp_tracing_screen()
{
    dp_set_input_blocking(true);
    dp_set_cursor_enabled(true);
    dp_clear();
    dp_move_cursor(1, 1);
    show_header();

    for (char key; dp_read_byte(&key) > 0 && run_command(key);)
        continue;

    dp_set_cursor_enabled(false);
    dp_set_input_blocking(false);
}

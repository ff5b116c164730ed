// The tracer: records the system calls, signals and messages of traced tasks in a ring of events.
//
// Recording works in any context, and neither allocates nor formats a parameter: it copies a few
// bytes into the event, and whoever reads the event later makes text of them.

#pragma once

#include <zomek/common/types.h>

// What the kernel calls.

extern bool __tracing_on;
extern bool *traced_syscalls; // by number; exists before __tracing_on can be set

void trace_syscall_enter_int(u32 sn, ulong a1, ulong a2, ulong a3, ulong a4, ulong a5, ulong a6);
void trace_syscall_exit_int(u32 sn, long retval, ulong a1, ulong a2, ulong a3, ulong a4, ulong a5,
                            ulong a6);
void trace_signal_delivered_int(int tid, int signum);
void trace_task_killed_int(int signum);

// The log. The lower the level, from 1, the more important the message.
void init_trace_printk();
[[gnu::format(printf, 2, 3)]] void trace_printk_int(s16 level, const char *fmt, ...);
void trace_printk_raw_int(s16 level, const char *buf, size_t len);

// Events.

constexpr int MAX_SYSCALL_PARAMS = 6;
constexpr size_t TRACE_MESSAGE_SIZE = 192;
constexpr char TRACE_CUT_MARK[] = "{...}"; // ends a message that was longer

enum trace_event_type : u32 {
    te_sys_enter = 1,
    te_sys_exit,
    te_printk,
    te_signal_delivered,
    te_killed,
};

struct trace_event {
    trace_event_type type;
    int tid;
    u64 sys_time;

    union {
        struct {
            u32 sys;
            long retval;
            ulong args[MAX_SYSCALL_PARAMS];
            char data[176]; // divided into slots for the parameters that point at something
        } sys_ev;

        struct {
            s16 level;
            bool in_irq;
            alignas(4) char buf[TRACE_MESSAGE_SIZE + 1]; // one more, for an added newline
        } p_ev;

        int signum;
    };
};

static_assert(sizeof(trace_event) == 224);

bool read_trace_event_noblock(trace_event *e);
bool read_trace_event(trace_event *e, u32 timeout_ticks);
int tracing_get_in_buffer_events_count();

// What is recorded.

constexpr size_t TRACED_SYSCALLS_STR_SIZE = 128;

extern bool __force_exp_block;       // an entry event for every call, not just those that block
extern bool __tracing_dump_big_bufs; // show all that was saved of a buffer
extern int __tracing_printk_lvl;

// Patterns such as "read*,write,!readlink". 0, or -ENAMETOOLONG and then nothing is traced.
[[nodiscard]] int set_traced_syscalls(const char *expr);
void get_traced_syscalls_str(char *buf, size_t len);
int get_traced_syscalls_count();

// How to make sense of a system call's event.

// In place of a size or a helper value that does not apply.
constexpr long TRACE_NO_VALUE = -1;

enum sys_param_ui_type {
    ui_type_other,
    ui_type_integer,
    ui_type_string
};

// A type has either the first two operations or the third. Each dump writes text, and is false
// when that did not fit.
struct sys_param_type {
    const char *name;
    u32 slot_size;
    sys_param_ui_type ui_type;

    bool (*save)(ulong value, long helper, char *dest, size_t dest_bs);
    bool (*dump)(ulong value, const char *data, long data_size, long real_size, char *dest,
                 size_t dest_bs);
    bool (*dump_from_val)(ulong value, long helper, char *dest, size_t dest_bs);
};

enum sys_param_kind : u8 {
    sys_param_in,
    sys_param_out,
    sys_param_in_out
};

struct sys_param_info {
    const char *name;
    const sys_param_type *type;
    sys_param_kind kind;
    const char *helper_param_name; // the parameter that holds this one's size or second half
    bool real_sz_in_ret;           // the call's result says how much of the buffer counts
    bool invisible;
};

struct syscall_info {
    int sys_n;
    s8 n_params;
    bool exp_block; // may block or not return, so it is recorded on entry too
    const sys_param_type *ret_type;
    sys_param_info params[MAX_SYSCALL_PARAMS];
};

extern const sys_param_type ptype_errno_or_val;

// Each is null when it is not known.
const syscall_info *tracing_get_syscall_info(u32 sn);
const char *tracing_get_syscall_name(u32 sn); // "sys_read"
const char *get_errno_name(int errnum);

int tracing_get_param_idx(const syscall_info *si, const char *name); // or -1

// False for a parameter that is shown from its register alone.
bool tracing_get_slot(trace_event *e, const syscall_info *si, int param, char **buf, size_t *size);

// The argument that a parameter's helper_param_name refers to, or TRACE_NO_VALUE.
long tracing_get_helper_value(const trace_event *e, const syscall_info *si, int param);

inline bool is_traced_on_entry(const syscall_info *si)
{
    return !si || si->exp_block || __force_exp_block;
}

// Whether this event has the parameter's value: an input at the first chance, an output on exit.
inline bool event_has_param(const trace_event *e, const syscall_info *si, int param)
{
    const sys_param_kind kind = si->params[param].kind;
    if (e->type == te_sys_enter)
        return kind != sys_param_out;
    return kind != sys_param_in || !is_traced_on_entry(si);
}

// Prints, for each call with metadata, the layout of its parameters in the trace ring.
void debug_tracing_dump_syscalls_fmt();

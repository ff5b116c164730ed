// The hooks that make events of a traced task's system calls and signals.

#include <zomek/common/string.h>
#include <zomek/kernel/module.h>
#include <zomek/kernel/syscalls.h>
#include <zomek/kernel/task.h>

#include "tracer.h"

// Each system-call hook looks up the call's description by number, fills an event on the stack
// with the raw arguments, lets the parameters' types save what lies behind them, and queues the
// event. Signal hooks queue just a task and a signal number. The lookup table is built once by
// init_tracing(), and until then a call counts as one without a description.
bool __tracing_on;
bool __force_exp_block;
bool __tracing_dump_big_bufs;

static bool __tracing_initialized;
static const syscall_info **syscalls_info; // by number

const syscall_info *tracing_get_syscall_info(u32 sn)
{
    // A number that no description claims also gives null, since the table starts zeroed.
    return __tracing_initialized && sn < MAX_SYSCALLS ? syscalls_info[sn] : nullptr;
}

int tracing_get_param_idx(const syscall_info *si, const char *name)
{
    for (int i = 0; i < si->n_params; i++)
        if (!strcmp(si->params[i].name, name))
            return i;
    return -1;
}

long tracing_get_helper_value(const trace_event *e, const syscall_info *si, int param)
{
    const char *helper = si->params[param].helper_param_name;
    // The helper must name a parameter of the same call: the index is not checked, and -1 would
    // read before the arguments.
    return helper ? long(e->sys_ev.args[tracing_get_param_idx(si, helper)]) : TRACE_NO_VALUE;
}

static void save_params(trace_event *e, const syscall_info *si)
{
    for (int i = 0; i < si->n_params; i++) {
        const sys_param_type *type = si->params[i].type;
        if (!type->save || !event_has_param(e, si, i))
            continue;

        char *buf = nullptr;
        size_t bs = 0;
        tracing_get_slot(e, si, i, &buf, &bs);
        // A type with a save function must also ask for a slot size, or buf stays null here.
        ASSERT(buf && bs > 0);
        type->save(e->sys_ev.args[i], tracing_get_helper_value(e, si, i), buf, bs);
    }
}

static void trace_syscall(trace_event_type type, u32 sn, long retval,
                          const ulong (&args)[MAX_SYSCALL_PARAMS])
{
    const syscall_info *si = tracing_get_syscall_info(sn);
    if (!get_curr_task()->traced || (type == te_sys_enter && !is_traced_on_entry(si)))
        return;

    trace_event e = new_trace_event(type);
    e.sys_ev.sys = sn;
    e.sys_ev.retval = retval;
    memcpy(e.sys_ev.args, args, sizeof(args));

    // Without a description the event still goes out, with the raw arguments alone.
    if (si)
        save_params(&e, si);
    enqueue_trace_event(&e);
}

void trace_syscall_enter_int(u32 sn, ulong a1, ulong a2, ulong a3, ulong a4, ulong a5, ulong a6)
{
    trace_syscall(te_sys_enter, sn, 0, {a1, a2, a3, a4, a5, a6});
}

void trace_syscall_exit_int(u32 sn, long retval, ulong a1, ulong a2, ulong a3, ulong a4, ulong a5,
                            ulong a6)
{
    trace_syscall(te_sys_exit, sn, retval, {a1, a2, a3, a4, a5, a6});
}

static void trace_signal(trace_event_type type, const task *ti, int signum)
{
    if (!ti || !ti->traced)
        return;

    trace_event e = new_trace_event(type);
    // The event was stamped with the current task, but the signal's target may be another.
    e.tid = ti->tid;
    e.signum = signum;
    enqueue_trace_event(&e);
}

void trace_signal_delivered_int(int tid, int signum)
{
    preempt_guard no_preempt;
    trace_signal(te_signal_delivered, get_task(tid), signum);
}

void trace_task_killed_int(int signum)
{
    trace_signal(te_killed, get_curr_task(), signum);
}

static void init_tracing()
{
    init_trace_printk();

    allocate_table(syscalls_info, MAX_SYSCALLS, "syscalls_info");
    for (const syscall_info &si : __tracing_metadata)
        syscalls_info[si.sys_n] = &si;

    tracing_allocate_slots_for_params();
    init_syscall_filter();
    // Set last: until then lookups give null, so trace_syscall() skips save_params(), which needs
    // the slot tables.
    __tracing_initialized = true;
}

static const module tracing_module = {.name = "tracing", .priority = 100, .init = init_tracing};
REGISTER_MODULE(tracing_module)

// Where in an event each parameter's bytes are saved. That is settled once, at start-up.

#include <zomek/kernel/printk.h>
#include <zomek/kernel/syscalls.h>

#include "tracer.h"

#include <array>

static constexpr int FORMATS = 2;
static constexpr int SLOTS = 4;
static constexpr s8 NO_SLOT = -1;

// Two ways to divide an event's data area: for two paths, or for one large buffer.
static constexpr u8 fmt_offsets[FORMATS][SLOTS] = {{0, 64, 128, 160}, {0, 128, 160}};
static constexpr u8 fmt_sizes[FORMATS][SLOTS] = {{64, 64, 32, 16}, {128, 32, 16}};

using call_slots = std::array<s8, MAX_SYSCALL_PARAMS>;

// Both by system-call number.
static call_slots *params_slots;
static u8 *syscalls_fmts;

// Gives each parameter the smallest free slot that holds it.
static bool try_format(const syscall_info &si, int fmt)
{
    call_slots &slots = params_slots[si.sys_n];
    bool taken[SLOTS] = {};
    slots.fill(NO_SLOT);

    for (int i = 0; i < si.n_params; i++) {
        const u32 size = si.params[i].type->slot_size;
        if (!size)
            continue;

        int slot = SLOTS - 1;
        while (slot >= 0 && (taken[slot] || fmt_sizes[fmt][slot] < size))
            slot--;
        if (slot < 0)
            return false;

        taken[slot] = true;
        slots[i] = slot;
    }

    syscalls_fmts[si.sys_n] = fmt;
    return true;
}

void tracing_allocate_slots_for_params()
{
    allocate_table(params_slots, MAX_SYSCALLS, "params_slots");
    allocate_table(syscalls_fmts, MAX_SYSCALLS, "syscalls_fmts");

    for (const syscall_info &si : __tracing_metadata)
        if (!try_format(si, 0) && !try_format(si, 1))
            panic("Unable to alloc param slots for syscall #%u", si.sys_n);
}

bool tracing_get_slot(trace_event *e, const syscall_info *si, int param, char **buf, size_t *size)
{
    ASSERT(e->type == te_sys_enter || e->type == te_sys_exit);

    const s8 slot = params_slots[si->sys_n][param];
    if (slot == NO_SLOT)
        return false;

    const int fmt = syscalls_fmts[si->sys_n];
    *buf = &e->sys_ev.data[fmt_offsets[fmt][slot]];
    *size = fmt_sizes[fmt][slot];
    return true;
}

void debug_tracing_dump_syscalls_fmt()
{
    for (u32 sn = 0; sn < MAX_SYSCALLS; sn++)
        if (tracing_get_syscall_info(sn))
            printk("sys #%u -> fmt %d\n", sn, syscalls_fmts[sn]);
}

// What the tracer's files share.

#pragma once

#include <zomek/common/assert.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/modules/tracing.h>

#include <span>

extern const std::span<const syscall_info> __tracing_metadata;

// Stamped with the time and the current task, and otherwise zero.
trace_event new_trace_event(trace_event_type type);
void enqueue_trace_event(const trace_event *e);

void init_syscall_filter();
void tracing_allocate_slots_for_params();

template <typename T>
void allocate_table(T *&table, size_t count, const char *name)
{
    table = kzalloc_array<T>(count);
    if (!table)
        panic("Unable to allocate %s in init_tracing()", name);
}

// Making text of the tracer's events.

#pragma once

#include <zomek/modules/tracing.h>

void dp_dump_event_prefix(const trace_event *e);

void dp_allocate_rend_bufs();
void dp_dump_syscall_event(trace_event *e);

// A message without a newline leaves its line open for the next one.
void dp_dump_printk_event(const trace_event *e);
void dp_close_printk_line();

// A call's name without the "sys_" of its handler.
const char *dp_syscall_name(u32 sn);

// The ring of events, and the kernel's log, which writes to it from the first console on.

#include <zomek/common/string.h>
#include <zomek/kernel/clock.h>
#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/ringbuf.h>
#include <zomek/kernel/snprintk.h>
#include <zomek/kernel/task.h>

#include "tracer.h"

static constexpr size_t TRACE_BUF_EVENTS = 128 * KB / sizeof(trace_event);

int __tracing_printk_lvl = 10;

static bool __trace_printk_initialized;
static trace_event *tracing_buf;
static ringbuf tracing_rb; // guarded by disabling interrupts
static constinit kcond tracing_cond = empty_kcond(tracing_cond);

void init_trace_printk()
{
    if (__trace_printk_initialized)
        return;

    allocate_table(tracing_buf, TRACE_BUF_EVENTS, "tracing_buf");
    ringbuf_init(&tracing_rb, TRACE_BUF_EVENTS, sizeof(trace_event), tracing_buf);
    __trace_printk_initialized = true;
}

trace_event new_trace_event(trace_event_type type)
{
    return {.type = type, .tid = get_curr_tid(), .sys_time = get_sys_time(), .sys_ev = {}};
}

void enqueue_trace_event(const trace_event *e)
{
    {
        irq_guard no_irqs;
        if (!ringbuf_write_elem(&tracing_rb, e))
            return;
    }

    // An interrupt handler may not signal. The reader finds its events when the wait times out.
    if (!in_irq())
        kcond_signal_one(&tracing_cond);
}

bool read_trace_event_noblock(trace_event *e)
{
    ASSERT(!in_irq());
    ASSERT(are_interrupts_enabled());

    irq_guard no_irqs;
    return ringbuf_read_elem(&tracing_rb, e);
}

bool read_trace_event(trace_event *e, u32 timeout_ticks)
{
    return read_trace_event_noblock(e) ||
           (kcond_wait(&tracing_cond, nullptr, timeout_ticks) && read_trace_event_noblock(e));
}

int tracing_get_in_buffer_events_count()
{
    return ringbuf_get_elems(&tracing_rb);
}

// Unless somebody reads it, the ring soon fills for good, and then no message is worth formatting.
static bool would_record(s16 level)
{
    ASSERT(level >= 1);
    return __trace_printk_initialized && level <= __tracing_printk_lvl &&
           !ringbuf_is_full(&tracing_rb);
}

void trace_printk_int(s16 level, const char *fmt, ...)
{
    if (!would_record(level))
        return;

    trace_event e = new_trace_event(te_printk);
    e.p_ev.level = level;
    e.p_ev.in_irq = in_irq();
    char *text = e.p_ev.buf;

    va_list args;
    va_start(args, fmt);
    size_t len = vsnprintk(text, TRACE_MESSAGE_SIZE, fmt, args);
    va_end(args);

    if (len == 0)
        return;
    // A message that was cut short ends in the mark, and one that was not in a newline, which fits.
    if (len == TRACE_MESSAGE_SIZE)
        strcpy(&text[len - sizeof(TRACE_CUT_MARK)], TRACE_CUT_MARK);
    else if (text[len - 1] != '\n')
        text[len] = '\n';

    enqueue_trace_event(&e);
}

void trace_printk_raw_int(s16 level, const char *buf, size_t len)
{
    if (!would_record(level))
        return;

    trace_event e = new_trace_event(te_printk);
    e.p_ev.level = level;
    memcpy(e.p_ev.buf, buf, min(len, TRACE_MESSAGE_SIZE));
    enqueue_trace_event(&e);
}

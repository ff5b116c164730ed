// Sleeping, and the two worker threads that run what the kit defers.

#include "osl.h"

#include <zomek/common/arith.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/task.h>
#include <zomek/kernel/timer.h>
#include <zomek/kernel/worker_thread.h>

static constexpr char MODULE[] = "osl_tasks";

static constexpr u16 QUEUE_SIZE = 64;
static constexpr u32 LONGEST_DELAY_US = 100'000;

static worker_thread *wth_events; // notifications and GPE methods
static worker_thread *wth_main;   // everything else

static worker_thread *create_worker(const char *name, int priority)
{
    worker_thread *worker = wth_create_thread(name, priority, QUEUE_SIZE);
    if (!worker)
        panic("ACPI: unable to create worker thread '%s'", name);
    return worker;
}

acpi_status osl_init_tasks()
{
    wth_events = create_worker("acevents", 1);
    wth_main = create_worker("acmain", 2);
    return AE_OK;
}

acpi_status AcpiOsExecute(acpi_execute_type type, void (*function)(void *), void *context)
{
    osl_trace trace{MODULE};
    if (!function)
        return trace.status(AE_BAD_PARAMETER);
    if (type == OSL_DEBUGGER_MAIN_THREAD || type == OSL_DEBUGGER_EXEC_THREAD)
        return trace.status(AE_SUPPORT);

    const bool is_event = type == OSL_NOTIFY_HANDLER || type == OSL_GPE_HANDLER;
    const bool queued = wth_enqueue_on(is_event ? wth_events : wth_main, function, context);
    return trace.status(queued ? AE_OK : AE_NO_MEMORY);
}

void AcpiOsWaitEventsComplete()
{
    osl_trace trace{MODULE};
    wth_wait_for_completion(wth_events);
    wth_wait_for_completion(wth_main);
}

u64 AcpiOsGetThreadId()
{
    osl_trace trace{MODULE};
    return trace.value(u64(get_curr_tid()));
}

void AcpiOsSleep(u64 ms)
{
    osl_trace trace{MODULE};
    kernel_sleep_ms(ms);
}

void AcpiOsStall(u32 us)
{
    osl_trace trace{MODULE};
    preempt_guard no_preempt;

    while (us) {
        const u32 step = min(us, LONGEST_DELAY_US);
        delay_us(step);
        us -= step;
    }
}

// Busy waiting, and the measurement of the processor's speed that it needs.

#include "internal.h"

#include <zomek/kernel/hw_timer.h>
#include <zomek/kernel/irq.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/worker_thread.h>

constexpr u32 MEASURED_TICKS = TIMER_HZ / 10;

// Until they are measured, a guess that errs towards waiting too long.
static u32 loops_per_ms = 5'000'000;
static u32 loops_per_us = 5'000;

// A job spins, counting in __bogo_loops, and the timer interrupt watches it for some ticks.
static struct {
    irq_handler_node irq;
    bool loop_running;
    bool measuring;
    u32 ticks;
} calibration;

static void finish_calibration()
{
    irq_uninstall_handler(X86_PC_TIMER_IRQ, &calibration.irq);

    irq_guard no_irqs;
    const u32 rounds = atomic_exchange(&__bogo_loops, -1);
    const u32 loops_per_tick = rounds * BOGOMIPS_LOOPS_PER_ROUND / MEASURED_TICKS;
    loops_per_ms = loops_per_tick / MS_PER_TICK;
    loops_per_us = loops_per_ms / 1000;
}

static int measure_bogomips(void *)
{
    if (!atomic_load(&calibration.loop_running))
        return IRQ_NOT_HANDLED;

    // The loop began in the middle of a tick, which therefore does not count.
    if (!atomic_exchange(&calibration.measuring, true))
        atomic_store(&__bogo_loops, 0);
    else if (atomic_fetch_add(&calibration.ticks, 1) + 1 == MEASURED_TICKS)
        finish_calibration();

    return IRQ_NOT_HANDLED;
}

static void do_bogomips_loop(void *)
{
    ASSERT(is_preemption_enabled());
    {
        preempt_guard no_preempt;
        atomic_store(&calibration.loop_running, true);
        asm_do_bogomips_loop();
    }
    printk("Zomek bogoMips: %u.%03u\n", loops_per_us, loops_per_ms % 1000);
}

void start_delay_calibration()
{
    if (!wth_enqueue_anywhere(WTH_PRIO_HIGHEST, do_bogomips_loop, nullptr))
        panic("Timer: unable to enqueue job in wth 0");

    calibration.irq.handler = measure_bogomips;
    irq_install_handler(X86_PC_TIMER_IRQ, &calibration.irq);
}

void delay_us(u32 us)
{
    ASSERT(us <= 100 * 1000);

    // On a slow machine, loops_per_us has lost too much by rounding.
    const u32 loops = loops_per_us >= 10 ? loops_per_us * us : loops_per_ms * us / 1000;
    if (loops)
        asm_nop_loop(loops);
}

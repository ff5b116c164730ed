// Sleeping, busy waiting and the two clocks.

#include "support.h"

#include <zomek/common/datetime.h>
#include <zomek/kernel/clock.h>
#include <zomek/kernel/hw_timer.h>
#include <zomek/kernel/irq_guard.h>

SELF_TEST(sleep, se_short)
{
    constexpr u64 wait_ticks = TIMER_HZ;

    const u64 before = get_ticks();
    kernel_sleep(wait_ticks);
    const u64 elapsed = get_ticks() - before;
    printk("Slept for %llu ticks, expected %llu\n", elapsed, wait_ticks);

    ASSERT(elapsed >= wait_ticks);
    // clang-format off
    ASSERT((elapsed - wait_ticks) <= TIMER_HZ/10);
    // clang-format on
    se_end();
}

extern u64 __time_ns;

// The clock between ticks, at each pace that the drift correction gives it, and as one pace gives
// way to the next halfway through.
SELF_TEST(clock_between_ticks, se_short)
{
    constexpr u32 TICKS = 20;
    constexpr s32 SLEWS[] = {0, NS_PER_TICK / 10, -s32(NS_PER_TICK / 10)};

    for (const s32 slew : SLEWS) {
        {
            irq_guard no_irqs;
            __tick_adj_val = slew;
            __tick_adj_ticks_rem = slew ? TICKS / 2 : 0;
        }

        u64 last = get_sys_time();
        u32 steps = 0;
        for (const u64 end = get_ticks() + TICKS; get_ticks() < end;) {
            irq_guard no_irqs;
            const u64 now = get_sys_time();

            // Short of the time of the tick after the one under way, which may have ended
            // uncounted.
            const u32 ticks_ahead = 1 + hw_timer_read_position().tick_pending;
            const u64 longest_tick = __tick_duration + max(__tick_adj_val, 0);
            ASSERT(now >= last);
            ASSERT(now < __time_ns + ticks_ahead * longest_tick);
            steps += now != last;
            last = now;
        }

        printk("Pace %d ns a tick: %u steps in %u ticks\n", slew, steps, TICKS);
        ASSERT(steps > 10 * TICKS);
    }
    se_end();
}

// Every minute, by how many per cent the ticks are falsified from then on.
constexpr int TICK_ERRORS[] = {+5, 0, -5, 0};

static void set_tick_duration(u32 nanoseconds)
{
    irq_guard no_irqs;
    __tick_duration = nanoseconds;
}

SELF_TEST(time, se_manual)
{
    // A drift is worth making only if its correction comes soon enough to be watched.
    const bool make_drift = clock_drift_adj_loop_delay <= 60 * TIMER_HZ;
    if (make_drift && clock_in_resync()) {
        printk("Cannot start the test while there's a drift compensation.\n");
        return;
    }

    const u32 true_duration = __tick_duration;

    for (int seconds = 0; !se_is_stop_requested(); seconds++) {
        const size_t minute = seconds / 60;
        if (make_drift && seconds % 60 == 0 && minute < ARRAY_SIZE(TICK_ERRORS)) {
            printk("Tick length: %d%% off\n", TICK_ERRORS[minute]);
            set_tick_duration(true_duration + int(true_duration) * TICK_ERRORS[minute] / 100);
        }

        printk(NO_PREFIX "[%06d seconds] Drift: %d\n", seconds, clock_get_second_drift());
        kernel_sleep(TIMER_HZ);
    }

    set_tick_duration(true_duration);
    se_end();
}

SELF_TEST(delay, se_manual)
{
    constexpr u32 US = 50'000;

    u32 elapsed;
    {
        preempt_guard no_preempt;
        const u64 before = get_ticks();
        delay_us(US);
        elapsed = get_ticks() - before;
    }

    printk("Expected in ticks: %u\n", US / 1000 / MS_PER_TICK);
    printk("Actual in ticks:   %u\n", elapsed);
    se_end();
}

SELF_TEST(clock_latency, se_long)
{
    u64 cycles;
    {
        preempt_guard no_preempt;
        cycles = average_cycles(50'000, hw_read_clock);
    }

    printk("Avg. cycles to read the hardware clock: %llu\n", cycles);
    se_end();
}

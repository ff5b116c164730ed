// Keeping the system clock in step with the hardware clock.
//
// The hardware clock shows whole seconds only. So the system clock's seconds are first made to
// begin when the hardware's do, and from then on the two are compared in the middle of a second.
// A correction is always a slew: for a while every tick counts a tenth more, or a tenth less.

#include "internal.h"

#include <zomek/common/datetime.h>
#include <zomek/kernel/hw_timer.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/preempt.h>

constexpr s32 SLEW_NS_PER_TICK = NS_PER_TICK / 10;
constexpr u32 SLEW_TICKS_PER_SEC = NS_PER_SEC / SLEW_NS_PER_TICK;

u32 clock_drift_adj_loop_delay = 600 * TIMER_HZ;

// Only the drift thread changes these.
static bool in_full_resync;
static bool first_sssync_failed;
static clock_resync_stats clock_rstats;

bool clock_in_full_resync()
{
    return atomic_load(&in_full_resync);
}

bool clock_in_resync()
{
    irq_guard no_irqs;
    return in_full_resync || __tick_adj_ticks_rem != 0;
}

clock_resync_stats clock_get_resync_stats()
{
    preempt_guard no_preempt;
    return clock_rstats;
}

static int magnitude(int drift)
{
    return max(drift, -drift);
}

static s64 hw_timestamp()
{
    return datetime_to_timestamp(hw_read_clock());
}

int clock_get_second_drift()
{
    for (;; kernel_sleep(TIMER_HZ / 10)) {
        preempt_guard no_preempt;
        const s64 hw_seconds = hw_timestamp();
        const k_timespec64 now = real_time_get_timespec();

        const u32 quarter = now.tv_nsec / (NS_PER_SEC / 4);
        if (quarter == 1 || quarter == 2)
            return clamp<s64>(now.tv_sec - hw_seconds, -INT32_MAX, INT32_MAX);
    }
}

static void start_slew(s32 ns_per_tick, u32 ticks)
{
    irq_guard no_irqs;
    __tick_adj_val = ns_per_tick;
    __tick_adj_ticks_rem = ticks;
}

static void clock_multi_second_resync(int drift)
{
    const u64 ticks = u64(magnitude(drift)) * SLEW_TICKS_PER_SEC;

    start_slew(drift > 0 ? -SLEW_NS_PER_TICK : SLEW_NS_PER_TICK, min<u64>(ticks, UINT32_MAX));
    clock_rstats.counters[CLK_RESYNC_CNT]++;
}

static u64 sys_time_ns()
{
    irq_guard no_irqs;
    return __time_ns;
}

// Finds, reading once a tick, the tick in which a second begins, and sleeps until just before the
// next one. Watching from there, however fast the hardware clock can be read, keeps other tasks
// waiting for a few ticks only. If the second begins meanwhile, starts the system clock catching up
// to its own next one.
static bool try_to_align_seconds()
{
    constexpr u64 WATCH_NS = 3 * NS_PER_TICK;

    const u8 earlier = hw_read_clock().sec;
    while (hw_read_clock().sec == earlier)
        kernel_sleep(1);
    kernel_sleep(TIMER_HZ - 2);

    preempt_guard no_preempt;
    const u8 second = hw_read_clock().sec;

    for (const u64 until = sys_time_ns() + WATCH_NS; sys_time_ns() < until;) {
        if (hw_read_clock().sec == second)
            continue;

        irq_guard no_irqs;
        if (const u32 past_the_second = __time_ns % NS_PER_SEC)
            start_slew(SLEW_NS_PER_TICK, (NS_PER_SEC - past_the_second) / SLEW_NS_PER_TICK);
        return true;
    }
    return false; // too late: the sleep took longer
}

// True if it leaves no drift.
static bool clock_sub_second_resync()
{
    u32 *counters = clock_rstats.counters;
    atomic_store(&in_full_resync, true);

    while (!try_to_align_seconds())
        kernel_sleep(TIMER_HZ / 5);
    counters[CLK_FULL_RS_CNT]++;

    kernel_sleep(15 * TIMER_HZ); // the longest such slew takes 10 s
    const int drift = clock_get_second_drift();
    counters[drift ? CLK_FULL_RS_FAIL : CLK_FULL_RS_SUCC]++;

    // Aligning again would not remove a whole second. More is left to the periodic check.
    if (magnitude(drift) == 1)
        clock_multi_second_resync(drift);
    else if (drift)
        counters[CLK_FULL_RS_ADG1]++;

    atomic_store(&in_full_resync, false);
    return drift == 0;
}

static void check_drift_and_sync()
{
    const int drift = clock_get_second_drift();

    // A drift of one second reads so from a quarter of a second on, and would stay. Only a
    // realignment takes it away without leaving the seconds apart.
    if (magnitude(drift) > 1) {
        clock_multi_second_resync(drift);
    } else if (drift || first_sssync_failed) {
        clock_sub_second_resync();
        first_sssync_failed = false;
    }
}

void clock_drift_adj(void *)
{
    kernel_sleep(TIMER_HZ);

    first_sssync_failed = !clock_sub_second_resync();
    if (!first_sssync_failed)
        kernel_sleep(clock_drift_adj_loop_delay);

    for (;;) {
        if (!clock_in_resync())
            check_drift_and_sync();
        kernel_sleep(clock_drift_adj_loop_delay);
    }
}

// Reading the system clock, from the kernel and from user programs.

#include "internal.h"

#include <zomek/common/datetime.h>
#include <zomek/kernel/hw_timer.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/kthread.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/rusage.h>
#include <zomek/kernel/task.h>

enum : int {
    CLOCK_REALTIME,
    CLOCK_MONOTONIC,
    CLOCK_PROCESS_CPUTIME_ID,
    CLOCK_THREAD_CPUTIME_ID,
    CLOCK_MONOTONIC_RAW,
    CLOCK_REALTIME_COARSE,
    CLOCK_MONOTONIC_COARSE,
};

s64 boot_timestamp;

// The latest time that a reading gave, which no later one undercuts: a tick can come late, or be
// lost, while the timer's count goes on. Guarded by disabling interrupts.
static u64 latest_reading;

void init_system_time()
{
    if (kthread_create(&clock_drift_adj, 0, nullptr) < 0)
        printk("WARNING: unable to create a kthread for clock_drift_adj()\n");

    boot_timestamp = datetime_to_timestamp(hw_read_clock());
    if (boot_timestamp < 0)
        panic("Invalid boot-time UNIX timestamp: %d\n", int(boot_timestamp));

    irq_guard no_irqs;
    __time_ns = 0;
    latest_reading = 0;
}

k_timespec64 ticks_to_timespec(u64 ticks)
{
    return {s64(ticks / TIMER_HZ), s32(ticks % TIMER_HZ * NS_PER_TICK)};
}

u64 timespec_to_ns(const k_timespec64 &ts)
{
    constexpr u64 LONGEST_SECONDS = INT64_MAX / NS_PER_SEC - 1;
    return min<u64>(ts.tv_sec, LONGEST_SECONDS) * NS_PER_SEC + u32(ts.tv_nsec);
}

k_timespec64 ns_to_timespec(u64 ns)
{
    return {s64(ns / NS_PER_SEC), s32(ns % NS_PER_SEC)};
}

// The time that the ticks have made, and the part of the current one that the timer has counted,
// at the pace at which the tick will count it. So the clock never reaches the next tick's time
// before the tick, and never runs faster than the ticks.
static u64 read_time(const tick_reading &r)
{
    const hw_timer_position &pos = r.pos;
    const u64 in_tick = pos.steps_per_tick ? u64(r.length_ns) * pos.steps / pos.steps_per_tick : 0;

    latest_reading = max(latest_reading, r.tick_ns + in_tick);
    return latest_reading;
}

u64 get_sys_time()
{
    irq_guard no_irqs;
    return read_time(read_tick());
}

time_deadline deadline_after(u64 ns)
{
    irq_guard no_irqs;
    const tick_reading r = read_tick();
    const u64 now = read_time(r);
    if (!ns)
        return {r.ticks, now};

    // By the hardware, the timer's step under way counts as made.
    const hw_timer_position &pos = r.pos;
    const u64 in_tick =
        pos.steps_per_tick
            ? div_round_up<u64>(u64(__tick_duration) * (pos.steps + 1), pos.steps_per_tick)
            : __tick_duration;
    ns = min<u64>(ns, INT64_MAX);
    return {r.ticks + div_round_up<u64>(in_tick + ns, __tick_duration), now + ns};
}

u64 ticks_to_deadline(const time_deadline &deadline)
{
    irq_guard no_irqs;
    const tick_reading r = read_tick();

    // A tick advances the clock by its length, and a reading stays short of the next tick's time.
    const u64 by_hardware = deadline.tick - min(r.ticks, deadline.tick);
    const u64 by_clock =
        read_time(r) < deadline.ns ? div_round_up<u64>(deadline.ns - r.tick_ns, r.length_ns) : 0;
    return max(by_hardware, by_clock);
}

u64 ns_to_deadline(const time_deadline &deadline)
{
    return deadline.ns - min(get_sys_time(), deadline.ns);
}

s64 get_timestamp()
{
    return real_time_get_timespec().tv_sec;
}

static k_timespec64 real_time_at(u64 ns)
{
    return {boot_timestamp + s64(ns / NS_PER_SEC), s32(ns % NS_PER_SEC)};
}

k_timespec64 real_time_get_timespec()
{
    return real_time_at(get_sys_time());
}

k_timespec64 coarse_real_time_get_timespec()
{
    irq_guard no_irqs;
    return real_time_at(__time_ns);
}

k_timespec64 monotonic_time_get_timespec()
{
    return real_time_get_timespec();
}

static sched_ticks curr_task_ticks()
{
    irq_guard no_irqs;
    return get_curr_task()->ticks;
}

k_timespec64 task_cpu_get_timespec()
{
    return ticks_to_timespec(curr_task_ticks().total);
}

static int read_clock(int clk_id, k_timespec64 *ts)
{
    switch (clk_id) {
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
        *ts = real_time_get_timespec();
        return 0;
    case CLOCK_MONOTONIC:
    case CLOCK_MONOTONIC_RAW:
    case CLOCK_MONOTONIC_COARSE:
        *ts = monotonic_time_get_timespec();
        return 0;
    case CLOCK_PROCESS_CPUTIME_ID:
    case CLOCK_THREAD_CPUTIME_ID:
        *ts = task_cpu_get_timespec();
        return 0;
    default:
        printk("WARNING: unsupported clk_id: %d\n", clk_id);
        return -EINVAL;
    }
}

// A step of the timer's count, by which the clock moves between ticks.
static k_timespec64 timer_step()
{
    irq_guard no_irqs;
    const u32 steps = read_tick().pos.steps_per_tick;
    return {0, s32(steps ? div_round_up(__tick_duration, steps) : __tick_duration)};
}

static int read_resolution(int clk_id, k_timespec64 *ts)
{
    if (int rc = read_clock(clk_id, ts))
        return rc;

    const bool processor_time =
        clk_id == CLOCK_PROCESS_CPUTIME_ID || clk_id == CLOCK_THREAD_CPUTIME_ID;
    *ts = processor_time ? ticks_to_timespec(1) : timer_step();
    return 0;
}

// The four clock calls: either question, answered in either width.
template <typename Timespec>
static int answer(int (*read)(int, k_timespec64 *), int clk_id, user_ptr<Timespec> out)
{
    if (!out)
        return -EINVAL;

    k_timespec64 ts;
    if (int rc = read(clk_id, &ts))
        return rc;
    return out.write(Timespec{decltype(Timespec::tv_sec)(ts.tv_sec), ts.tv_nsec});
}

int sys_clock_gettime32(int clk_id, user_ptr<k_timespec32> tp)
{
    return answer(read_clock, clk_id, tp);
}

int sys_clock_gettime(int clk_id, user_ptr<k_timespec64> tp)
{
    return answer(read_clock, clk_id, tp);
}

int sys_clock_getres_time32(int clk_id, user_ptr<k_timespec32> res)
{
    return answer(read_resolution, clk_id, res);
}

int sys_clock_getres(int clk_id, user_ptr<k_timespec64> res)
{
    return answer(read_resolution, clk_id, res);
}

int sys_gettimeofday(user_ptr<k_timeval> tv, user_ptr<k_timezone> tz)
{
    if (tv)
        if (int rc = tv.write(k_ts64_to_k_timeval(real_time_get_timespec())))
            return rc;

    return tz ? tz.write(k_timezone{}) : 0;
}

// What times() counts in, as sysconf(_SC_CLK_TCK) tells programs: Linux's, whatever the timer's.
constexpr u32 CLOCK_TICKS_PER_SEC = 100;

static u32 to_clock_ticks(u64 ticks)
{
    return u32(ticks * CLOCK_TICKS_PER_SEC / TIMER_HZ);
}

long sys_times(user_ptr<k_tms> buf)
{
    const task *ti = get_curr_task();
    const cpu_time own = task_cpu_time(ti);
    const k_tms times = {
        .tms_utime = to_clock_ticks(own.user),
        .tms_stime = to_clock_ticks(own.kernel),
        .tms_cutime = to_clock_ticks(ti->children_time.user),
        .tms_cstime = to_clock_ticks(ti->children_time.kernel),
    };

    if (buf && buf.write(times) != 0)
        return -EBADF;
    return long(to_clock_ticks(get_ticks()));
}

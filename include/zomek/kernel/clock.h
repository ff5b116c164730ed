// The system clock: the hardware clock's time at boot plus the ticks since, kept in step with the
// hardware clock by making ticks a little longer or shorter. It never jumps or runs backwards.

#pragma once

#include <zomek/kernel/timer.h>
#include <zomek/kernel/user_ptr.h>

constexpr u32 NS_PER_SEC = 1'000'000'000;
constexpr u32 NS_PER_MS = 1'000'000;
constexpr u32 NS_PER_US = 1'000;

// The nominal tick, which conversions use. The clock itself advances by __tick_duration.
constexpr u32 NS_PER_TICK = NS_PER_SEC / TIMER_HZ;

struct k_timespec64 {
    s64 tv_sec;
    s32 tv_nsec;
};

struct k_timespec32 {
    s32 tv_sec;
    s32 tv_nsec;
};

struct k_timeval {
    s32 tv_sec;
    s32 tv_usec;
};

struct k_timezone {
    int tz_minuteswest;
    int tz_dsttime;
};

// In clock ticks.
struct k_tms {
    u32 tms_utime;
    u32 tms_stime;
    u32 tms_cutime;
    u32 tms_cstime;
};

static_assert(sizeof(k_timespec64) == 12 && sizeof(k_timespec32) == 8 && sizeof(k_timeval) == 8);
static_assert(sizeof(k_timezone) == 8 && sizeof(k_tms) == 16);

k_timespec64 ticks_to_timespec(u64 ticks);

// Saturates below INT64_MAX. Neither field may be negative; nanoseconds may exceed a second.
u64 timespec_to_ns(const k_timespec64 &ts);
k_timespec64 ns_to_timespec(u64 ns);

constexpr k_timeval k_ts64_to_k_timeval(const k_timespec64 &ts)
{
    return {s32(ts.tv_sec), ts.tv_nsec / 1000};
}

void init_system_time();

// A moment at least so many nanoseconds away both by the system clock and by the ticks that the
// hardware makes, whatever pace the drift correction gives the clock meanwhile.
struct time_deadline {
    u64 tick; // counted from boot
    u64 ns;   // of the system clock
};

time_deadline deadline_after(u64 ns);
u64 ticks_to_deadline(const time_deadline &deadline); // to sleep for, 0 once it has come
u64 ns_to_deadline(const time_deadline &deadline);    // by the clock

u64 get_sys_time();  // nanoseconds since boot, between ticks too
s64 get_timestamp(); // whole UNIX seconds
k_timespec64 real_time_get_timespec();
// The time at the last tick, as a file's times are stamped: as fine as Linux stamps them, without
// reading the timer's count on every write.
k_timespec64 coarse_real_time_get_timespec();
k_timespec64 monotonic_time_get_timespec(); // the same, as nothing sets the clock
k_timespec64 task_cpu_get_timespec();       // the current task's, in user and kernel mode

// Shared with the timer interrupt: touch them only with interrupts disabled.
extern u32 __tick_duration;      // a tick as the hardware makes it, in nanoseconds
extern s32 __tick_adj_val;       // added to each of the next...
extern u32 __tick_adj_ticks_rem; // ...so many ticks

// Ticks between two comparisons with the hardware clock.
extern u32 clock_drift_adj_loop_delay;

enum clock_resync_counter {
    CLK_FULL_RS_CNT,  // sub-second resynchronisations started,
    CLK_FULL_RS_FAIL, // of which so many left a drift,
    CLK_FULL_RS_SUCC, // so many none,
    CLK_FULL_RS_ADG1, // and so many more than a second
    CLK_RESYNC_CNT,   // slews of whole seconds
    CLK_COUNTERS,
};

struct clock_resync_stats {
    u32 counters[CLK_COUNTERS];
};

bool clock_in_full_resync();
bool clock_in_resync();
clock_resync_stats clock_get_resync_stats();

// Whole seconds by which the system clock is ahead of the hardware clock. May sleep.
int clock_get_second_drift();

int sys_gettimeofday(user_ptr<k_timeval> tv, user_ptr<k_timezone> tz);
int sys_clock_gettime32(int clk_id, user_ptr<k_timespec32> tp);
int sys_clock_gettime(int clk_id, user_ptr<k_timespec64> tp);
int sys_clock_getres_time32(int clk_id, user_ptr<k_timespec32> res);
int sys_clock_getres(int clk_id, user_ptr<k_timespec64> res);
long sys_times(user_ptr<k_tms> buf);

// The drift thread, through hours of simulated time against a hardware clock that is always right.

#include "kernel/time/internal.h"

#include <zomek/common/datetime.h>
#include <zomek/kernel/hw_timer.h>
#include <zomek/kernel/preempt.h>

#include <gtest/gtest.h>

u64 __time_ns;
s32 __tick_adj_val;
u32 __tick_adj_ticks_rem;
s64 boot_timestamp = 1'700'000'000;

constexpr s64 SECOND = NS_PER_SEC;
constexpr s64 HOUR = 3600 * SECOND;

struct scenario {
    const char *name;
    s64 boot_phase;       // how far into its second the hardware clock is at boot
    s64 tick_error;       // by how much a tick is really longer than it counts
    s64 jump_at, jump;    // time that passes, or is taken back, without a tick
    s64 max_error;        // between the two clocks, in the end
    s64 read_ns = 20'000; // the time that a reading of the hardware clock takes
};

static const scenario *world;
static s64 true_time, next_tick; // counted from boot_timestamp
static bool jumped;
static u32 alignments_before;
static s64 aligned_at; // when the seconds were first aligned
constexpr s64 NEVER = INT64_MAX;

struct end_of_time {};

static void pass_time(s64 until)
{
    for (; next_tick <= until; next_tick += NS_PER_TICK + world->tick_error) {
        __time_ns += NS_PER_TICK;
        if (__tick_adj_ticks_rem) {
            __tick_adj_ticks_rem--;
            __time_ns += __tick_adj_val;
        }
    }
    true_time = until;

    if (!jumped && true_time >= world->jump_at) {
        jumped = true;
        true_time += world->jump;
        next_tick += world->jump;
    }
}

void kernel_sleep(u64 ticks)
{
    ASSERT(is_preemption_enabled());

    if (aligned_at == NEVER &&
        clock_get_resync_stats().counters[CLK_FULL_RS_CNT] > alignments_before)
        aligned_at = true_time;
    pass_time(next_tick + (ticks - 1) * (NS_PER_TICK + world->tick_error));
    if (true_time > 3 * HOUR)
        throw end_of_time{};
}

datetime (*hw_read_clock)() = [] {
    pass_time(true_time + world->read_ns);

    datetime now;
    timestamp_to_datetime(boot_timestamp + true_time / SECOND, &now);
    return now;
};

k_timespec64 real_time_get_timespec()
{
    return {boot_timestamp + s64(__time_ns / SECOND), s32(__time_ns % SECOND)};
}

constexpr s64 CLOSE = 3 * NS_PER_TICK;

// clang-format off
constexpr scenario SCENARIOS[] = {
    {"booted late in a second",        SECOND * 9 / 10, 0,     0,          0,           CLOSE},
    {"booted early in a second",       SECOND / 10,     0,     0,          0,           CLOSE},
    {"a second lost while aligning",   SECOND / 2,      0,     2 * SECOND, SECOND,      CLOSE},
    {"five seconds lost meanwhile",    SECOND / 2,      0,     2 * SECOND, 5 * SECOND,  CLOSE},
    {"paused for a minute later on",   SECOND / 2,      0,     HOUR,       60 * SECOND, CLOSE},
    {"three seconds ahead later on",   SECOND / 2,      0,     HOUR,       -3 * SECOND, CLOSE},
    {"a second and more lost later",   SECOND / 2,      0,     HOUR,       SECOND * 13 / 10, CLOSE},
    {"ticks a thousandth too long",    SECOND / 2,      4000,  0,          0,           3 * SECOND},
    {"ticks a thousandth too short",   SECOND / 2,      -4000, 0,          0,           3 * SECOND},
    // Seconds that begin between two ticks, and a clock read as fast as an emulator's.
    {"quickly read, right ticks",      SECOND / 3,      0,     0,          0,           CLOSE,       300},
    {"quickly read, long ticks",       SECOND / 3,      4000,  0,          0,           3 * SECOND,  300},
};
// clang-format on

TEST(drift, the_system_clock_follows_the_hardware_clock)
{
    for (const scenario &s : SCENARIOS) {
        SCOPED_TRACE(s.name);
        world = &s;
        true_time = s.boot_phase;
        next_tick = true_time + NS_PER_TICK;
        __time_ns = __tick_adj_ticks_rem = 0;
        jumped = false;
        alignments_before = clock_get_resync_stats().counters[CLK_FULL_RS_CNT];
        aligned_at = NEVER;

        EXPECT_THROW(clock_drift_adj(nullptr), end_of_time);
        EXPECT_LE(std::abs(true_time - s64(__time_ns)), s.max_error);
        EXPECT_LE(aligned_at, 10 * SECOND);
    }
}

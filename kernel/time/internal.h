// What the tick, the clock and the delay loop share.

#pragma once

#include <zomek/kernel/clock.h>
#include <zomek/kernel/hw_timer.h>

extern u64 __time_ns;      // since boot; guarded by disabling interrupts
extern s64 boot_timestamp; // UNIX seconds; set once

// The ticks, and the timer's count within the current one, all at one moment.
struct tick_reading {
    u64 ticks;             // counted, or ended and about to be
    u64 tick_ns;           // the system time at the last of them
    u32 length_ns;         // by which the current one will advance it
    hw_timer_position pos; // how far into the current one
};

// With interrupts disabled.
tick_reading read_tick();

// Arranges for delay_us() to be calibrated during the first ticks.
void start_delay_calibration();

// The thread that keeps the system clock in step with the hardware clock.
void clock_drift_adj(void *);

// What the tick, the clock and the delay loop share.

#pragma once

#include <zomek/kernel/clock.h>

extern u64 __time_ns;      // since boot; guarded by disabling interrupts
extern s64 boot_timestamp; // UNIX seconds; set once

// Arranges for delay_us() to be calibrated during the first ticks.
void start_delay_calibration();

// The thread that keeps the system clock in step with the hardware clock.
void clock_drift_adj(void *);

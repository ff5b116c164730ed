// The hardware under the kernel's sense of time: the tick, the calendar clock and two busy loops.

#pragma once

#include <zomek/common/types.h>

struct datetime;

// Starts IRQ 0 at about this interval, of 1 to 55 ms, and returns the exact one. In nanoseconds.
u32 hw_timer_setup(u32 interval);

// Where the timer is within a tick, in steps of its input clock.
struct hw_timer_position {
    u32 steps;          // since the tick began: fewer than...
    u32 steps_per_tick; // ...these, which are 0 until the timer is set up
    bool tick_pending;  // a tick ended that the processor has not yet been interrupted for
};

// Read with interrupts disabled. The steps count from the tick that is pending, if one is.
hw_timer_position hw_timer_read_position();

// The calendar clock: the CMOS, unless the UEFI firmware took its place at start-up.
extern datetime (*hw_read_clock)();
datetime hw_read_clock_cmos();

// The iterations of asm_nop_loop() in one round of asm_do_bogomips_loop().
constexpr u32 BOGOMIPS_LOOPS_PER_ROUND = 10000;

extern "C" {

// Counts the rounds of asm_do_bogomips_loop(), which ends when it finds the count negative.
extern s32 __bogo_loops;
void asm_do_bogomips_loop();

[[gnu::fastcall]] void asm_nop_loop(u32 iterations); // at least 1
}

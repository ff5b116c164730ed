// The hardware under the kernel's sense of time: the tick, the calendar clock and two busy loops.

#pragma once

#include <zomek/common/types.h>

struct datetime;

// Starts IRQ 0 at about this interval, of 1 to 55 ms, and returns the exact one. In nanoseconds.
u32 hw_timer_setup(u32 interval);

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

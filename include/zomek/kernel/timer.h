// The tick, the wake-up timer that every task has, and sleeping or spinning for a while.

#pragma once

#include <zomek/common/types.h>

struct task;

constexpr u32 TIMER_HZ = 250;
constexpr u32 MS_PER_TICK = 1000 / TIMER_HZ;

// Ticks that arrived while the one before was still being handled, and were dropped.
extern u32 slow_timer_irq_handler_count;

void init_timer();

// Ticks since the timer started.
u64 get_ticks();

// What to arm a timer with to wake at that tick count, or as near as it reaches; 0 once it is past.
u32 ticks_until(u64 deadline);

// When a task's timer runs out, it gets `timer_ready` and, if it sleeps, becomes runnable. The
// sleeps of wait_obj.h arm and cancel it by themselves. `ticks` is positive.
void task_set_wakeup_timer(task *ti, u32 ticks);
void task_update_wakeup_timer_if_any(task *ti, u32 new_ticks);

// Returns the ticks that were left: 0 if the timer was not armed.
u32 task_cancel_wakeup_timer(task *ti);

// Preemption must be enabled. A signal, even one already pending, ends the sleep early. The first
// tick is a partial one; 0 ticks is a yield.
void kernel_sleep(u64 ticks);

// Rounds down, but sleeps at least one tick.
void kernel_sleep_ms(u64 ms);

// Spins for at most 100 ms. Works in any context.
void delay_us(u32 us);

// The FPU state of user tasks. Preemption is disabled for all of these.

#pragma once

struct task;

void init_lazy_fpu();

// Gives the FPU to the task that is about to run, or locks it if that task has never used it.
void fpu_switch_to(task *ti);

// For fork. Ignores what `child` held; false, with nothing held, when memory runs out.
[[nodiscard]] bool fpu_copy_state(task *child, const task *parent);
void fpu_free_state(task *ti);

// Each signal handler starts with a clean FPU, and the interrupted code gets its own back.
void fpu_begin_handler(task *ti, bool first_level);
void fpu_end_handler(task *ti);

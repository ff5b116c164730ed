// What the files that make up tasks and the scheduler share.

#pragma once

#include <zomek/kernel/task.h>

// Zeroed, with an unmapped page on either side; null when memory or addresses have run out.
[[nodiscard]] void *alloc_kernel_isolated_stack();
void free_kernel_isolated_stack(void *stack);

void init_task_lists(task *ti);
void init_process_lists(process *pi);

void task_free_all_kernel_allocs(task *ti);

// Puts a new task on the list of runnable tasks if it belongs there. Interrupts must be disabled.
void task_add_to_state_list(task *ti);

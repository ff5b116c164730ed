// The task that reads from the rig's tty, in its foreground group. It has a file to itself because
// the kernel's signal.h cannot meet the C library's, which GoogleTest includes.

#include <zomek/kernel/task.h>

static process reader_process{.pgid = 1};
static task reader_task{.pi = &reader_process};
task *__current = &reader_task;

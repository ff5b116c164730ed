// Running a program: in place of the caller's, or as process 1.

#pragma once

#include <zomek/kernel/user_copy.h>

// Makes process 1 runnable; 0 or a negated errno. The calling kernel thread needs copy buffers.
[[nodiscard]] int first_execve(const char *path, const char *const *argv);

// Returns only when it fails.
int sys_execve(user_ptr<const char> path, user_str_array argv, user_str_array envp);

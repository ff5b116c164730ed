// Strings and string arrays out of user memory. The block copies are in user_ptr.h.
//
// Every copy checks its range and survives a page fault. It resolves copy-on-write, but it does
// not load a missing page of a file mapping.

#pragma once

#include <zomek/kernel/user_ptr.h>

// A null-terminated array of strings in user memory, such as argv.
using user_str_array = user_ptr<const user_ptr<const char>>;

// True unless all of [ptr, ptr + len) lies below the kernel.
bool user_out_of_range(user_ptr<const void> ptr, size_t len);

bool in_fault_resumable_code();

// 0 or -EFAULT.
[[nodiscard]] int clear_user(user_ptr<void> dest, size_t len);

// These two give 0, 1 when `max` bytes are too few, or -EFAULT. *written, which may be null,
// counts every byte stored, NULs included; it is 0 after a failure.
[[nodiscard]] int copy_str_from_user(char *dest, user_ptr<const char> src, size_t max,
                                     size_t *written);

// The copy is flat: the pointers, a null, then the strings they point at. `dest` is word-aligned.
[[nodiscard]] int copy_str_array_from_user(void *dest, user_str_array src, size_t max,
                                           size_t *written);

// These two append at buf + *used and advance *used.

// 0, -EINVAL for a null path, -ENAMETOOLONG or -EFAULT.
[[nodiscard]] int duplicate_user_path(char *buf, user_ptr<const char> path, size_t size,
                                      size_t *used);

// 0, -E2BIG or -EFAULT.
[[nodiscard]] int duplicate_user_argv(char *buf, user_str_array argv, size_t size, size_t *used);

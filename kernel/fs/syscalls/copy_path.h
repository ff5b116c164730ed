// Paths on their way in. They land in the task's args_copybuf, which has room for several.

#pragma once

#include <zomek/kernel/fs/fs_syscalls.h>
#include <zomek/kernel/fs/vfs_path.h>
#include <zomek/kernel/task.h>

using path_buf = char[MAX_PATH];

template <size_t Index = 0>
inline path_buf &scratch_path()
{
    static_assert((Index + 1) * MAX_PATH <= ARGS_COPYBUF_SIZE);
    return reinterpret_cast<path_buf *>(get_curr_task()->args_copybuf)[Index];
}

// 0, -EFAULT or -ENAMETOOLONG.
[[nodiscard]] int copy_path(path_buf &dest, user_path src);

// The same, except that a null path is -EINVAL.
[[nodiscard]] int copy_nonnull_path(path_buf &dest, user_path src);

// The current directory, which a process keeps twice: as the resolved `cwd` that relative paths
// start from, and as the text `str_cwd` that getcwd reports. Its fslock guards both.

#pragma once

#include <zomek/kernel/fs/vfs_path.h>
#include <zomek/kernel/user_ptr.h>

struct process;

// Gives a process that has none a `cwd`, retaining the filesystem and the inode. Does not sleep.
void process_set_cwd2_nolock_raw(process *pi, const vfs_path *tp);

// Gives both references back and leaves the process with no `cwd`. Does not sleep.
void process_release_cwd(process *pi);

int sys_chdir(user_ptr<const char> path);
int sys_getcwd(user_ptr<char> buf, size_t size);

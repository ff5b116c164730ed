// As much of a kernel as the VFS needs: one task, mutexes that never wait, and a heap.

#pragma once

#include <zomek/kernel/fs/vfs_path.h>

void set_lone_task_cwd(const vfs_path &cwd);
void set_lone_process_pid(int pid); // to play several processes in turn

extern bool heap_is_exhausted;
extern int allocations_left; // the heap is exhausted after so many more; negative for no limit
extern size_t heap_bytes_in_use;

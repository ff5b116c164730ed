// A process's descriptors: slots that each own one handle, guarded by the process's fslock.

#pragma once

struct fs_handle;
struct process;

// The current process's handle for `fd`, or null. A process has one task, so the handle stays open
// for the rest of the system call.
fs_handle *get_fs_handle(int fd);

// The lowest free slot, or -1. The caller holds the fslock.
int get_free_handle_num(process *pi);
int get_free_handle_num_ge(process *pi, int ge);

void close_cloexec_handles(process *pi);

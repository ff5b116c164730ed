// A process's descriptors: slots that each own one handle, guarded by the process's fslock.

#pragma once

#include <zomek/common/types.h>

struct fs_handle;
struct process;

bool is_fd_in_valid_range(int fd);

// The current process's handle for `fd`, or null. A process has one task, so the handle stays open
// for the rest of the system call.
fs_handle *get_fs_handle(int fd);

// The lowest free slot, or -1. The caller holds the fslock.
int get_free_handle_num(process *pi);
int get_free_handle_num_ge(process *pi, int ge);

// Duplicates `fd` into the current process's first free slot from `lowest` on, and gives that.
int dup_to_free_slot(int fd, int lowest, u16 fd_flags);

void close_cloexec_handles(process *pi);

// For debugging: prints the name of an fcntl command.
void debug_print_fcntl_command(int cmd);

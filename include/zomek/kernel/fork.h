// Making a process. The child starts from a copy of the caller's registers, *r.

#pragma once

#include <zomek/common/types.h>

struct regs_t;

int sys_fork(regs_t *r);
int sys_vfork(regs_t *r);

// Only the two forms that equal fork and vfork: there are no user threads.
int sys_clone(regs_t *r, ulong flags, ulong child_stack);

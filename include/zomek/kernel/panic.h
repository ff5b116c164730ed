// The state of a panic, and the dumps that its report is made of. panic() itself is in assert.h.

#pragma once

#include <zomek/common/assert.h>
#include <zomek/common/types.h>

struct page_directory;
struct regs_t;

// None ever goes back to false.
extern bool __in_panic;
extern bool __in_double_fault;
extern bool __in_panic_debugger;

inline bool in_panic()
{
    return __in_panic;
}

// Follows the frame pointers from `ebp` (0: the caller's) through `pdir` (null: directly), stores
// up to `max` return addresses and gives their number.
u32 stackwalk32(ulong *frames, u32 max, ulong ebp, page_directory *pdir);
void dump_stacktrace(ulong ebp, page_directory *pdir);

void dump_regs(const regs_t *r);
void dump_eflags(u32 f);

// The reference counts of page frames, guarded by disabling preemption.

#pragma once

#include <zomek/common/assert.h>
#include <zomek/kernel/layout.h>

// Frames from here up are device memory, and are not counted. 0 until the counts exist, so the
// linear map, which is built before that, counts for nothing.
extern ulong phys_mem_lim;
extern u32 *pageframes_refcount;

// False when there is no memory for the counts.
[[nodiscard]] bool init_pageframes();

inline u32 frame_ref_count(ulong paddr)
{
    return paddr < phys_mem_lim ? pageframes_refcount[paddr / PAGE_SIZE] : 0;
}

inline void retain_frame(ulong paddr)
{
    if (paddr < phys_mem_lim)
        pageframes_refcount[paddr / PAGE_SIZE]++;
}

// True when that was the last reference.
inline bool release_frame(ulong paddr)
{
    if (paddr >= phys_mem_lim)
        return false;

    u32 &count = pageframes_refcount[paddr / PAGE_SIZE];
    ASSERT(count > 0);
    return --count == 0;
}

// Gives a frame that has no references back to the heap.
void free_frame(ulong paddr);

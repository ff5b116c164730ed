/*
 * Keeps a count of references for each page frame below a limit, so that a frame can be freed when
 * its last mapping goes. init_pageframes() makes the array and only then sets phys_mem_lim, which
 * the inline helpers test before they index it. The functions at the end apply those helpers to
 * whatever is mapped in a range.
 */
#include "pageframes.h"

#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/paging.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/system_mmap.h>

ulong phys_mem_lim;
u32 *pageframes_refcount;

alignas(PAGE_SIZE) u8 zero_page[PAGE_SIZE];

bool init_pageframes()
{
    // The product is taken in 64 bits because 4 GB or more would overflow 32. A limit of 128 MB
    // needs 32768 counts.
    const ulong limit = min<u64>(u64(__mem_upper_kb) * KB, LINEAR_MAPPING_SIZE);

    pageframes_refcount = kzalloc_array<u32>(limit / PAGE_SIZE);
    if (!pageframes_refcount)
        return false;
    phys_mem_lim = limit;

    // A reference that is never dropped: no writer can take the zero page for its own.
    retain_frame(va_to_pa(zero_page));
    return true;
}

void free_frame(ulong paddr)
{
    ASSERT(paddr != va_to_pa(zero_page));
    kfree2(pa_to_va(paddr), PAGE_SIZE);
}

template <typename Fn>
static void for_each_mapped_frame(page_directory *pdir, const void *start, size_t len, Fn fn)
{
    const ulong vaddr = reinterpret_cast<ulong>(start);
    ASSERT(is_page_aligned(vaddr) && is_page_aligned(len));
    preempt_guard no_preempt;

    for (size_t offset = 0; offset < len; offset += PAGE_SIZE)
        if (ulong paddr; get_mapping2(pdir, vaddr + offset, &paddr) == 0)
            fn(paddr);
}

void retain_pageframes_mapped_at(page_directory *pdir, const void *vaddr, size_t len)
{
    for_each_mapped_frame(pdir, vaddr, len, retain_frame);
}

void release_pageframes_mapped_at(page_directory *pdir, const void *vaddr, size_t len)
{
    for_each_mapped_frame(pdir, vaddr, len, release_frame);
}

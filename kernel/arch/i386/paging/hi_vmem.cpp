#include "hi_vmem.h"
#include "page_table.h"

#include <zomek/kernel/kmalloc_heap.h>
#include <zomek/kernel/preempt.h>

constexpr size_t HI_VMEM_MIN_BLOCK = 16 * KB;

static kmalloc_heap *hi_vmem_heap;

void init_hi_vmem()
{
    kmalloc_heap *h =
        kmalloc_create_regular_heap(LINEAR_MAPPING_END, HI_VMEM_SIZE, HI_VMEM_MIN_BLOCK);
    if (!h)
        panic("Failed to create the hi vmem heap");

    // The tables are made before any directory is copied, so all directories share them for good.
    // Whether user programs may see a page is left to the page's own entry.
    for (ulong offset = 0; offset < HI_VMEM_SIZE; offset += BIG_PAGE_SIZE) {
        const ulong vaddr = LINEAR_MAPPING_END + offset;
        ASSERT(!dir_entry(__kernel_pdir, vaddr));

        auto *table = kzalloc_obj<page_table>();
        if (!table)
            panic("Unable to alloc ptable for hi_vmem at %p", reinterpret_cast<void *>(vaddr));
        dir_entry(__kernel_pdir, vaddr) = va_to_pa(table) | PG_US | PG_RW | PG_PRESENT;
    }
    hi_vmem_heap = h;
}

bool hi_vmem_avail()
{
    return hi_vmem_heap;
}

ulong hi_vmem_reserve(size_t size)
{
    if (!hi_vmem_heap)
        return 0;

    preempt_guard no_preempt;
    return reinterpret_cast<ulong>(per_heap_kmalloc(hi_vmem_heap, &size, 0));
}

void hi_vmem_release(ulong vaddr, size_t size)
{
    preempt_guard no_preempt;
    per_heap_kfree(hi_vmem_heap, reinterpret_cast<void *>(vaddr), &size, 0);
}

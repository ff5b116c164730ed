// Large buffers that need not be contiguous in physical memory.

#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/paging.h>

// Tries kmalloc() first and falls back to high virtual addresses, backed one page at a time, so
// vfree2() tells the two kinds apart by address alone and must be given the size that was asked
// for.
void *vmalloc(size_t size)
{
    if (void *ptr = kmalloc(size))
        return ptr;

    const ulong vaddr = hi_vmem_reserve(size);
    if (!vaddr)
        return nullptr;

    for (size_t i = 0; i < pages_for(size); i++) {
        if (map_page(__kernel_pdir, vaddr + i * PAGE_SIZE, 0, PAGING_FL_RW | PAGING_FL_DO_ALLOC)) {
            // Undoes just the i pages mapped so far, then gives back the whole reservation.
            unmap_pages(__kernel_pdir, vaddr, i, true);
            hi_vmem_release(vaddr, size);
            return nullptr;
        }
    }
    return reinterpret_cast<void *>(vaddr);
}

void vfree2(void *ptr, size_t size)
{
    const ulong vaddr = reinterpret_cast<ulong>(ptr);

    if (vaddr < LINEAR_MAPPING_END) {
        kfree2(ptr, size);
    } else {
        unmap_pages(__kernel_pdir, vaddr, pages_for(size), true);
        hi_vmem_release(vaddr, size);
    }
}

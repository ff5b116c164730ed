// Kernel stacks. Each is a heap block seen through a window in high virtual memory, between two
// unmapped pages, so that running off either end faults instead of corrupting a neighbour.

#include "internal.h"

#include <zomek/kernel/kmalloc.h>

constexpr size_t WINDOW_SIZE = PAGE_SIZE + KERNEL_STACK_SIZE + PAGE_SIZE;

void *alloc_kernel_isolated_stack()
{
    page_directory *pdir = kernel_process_pi->pdir;
    ASSERT(pdir);

    void *block = kzmalloc(KERNEL_STACK_SIZE);
    if (!block)
        return nullptr;

    if (const ulong window = hi_vmem_reserve(WINDOW_SIZE)) {
        const ulong stack = window + PAGE_SIZE;
        const size_t mapped =
            map_pages(pdir, stack, va_to_pa(block), KERNEL_STACK_PAGES, PAGING_FL_RW);
        if (mapped == KERNEL_STACK_PAGES)
            return reinterpret_cast<void *>(stack);

        unmap_pages(pdir, stack, mapped, false);
        hi_vmem_release(window, WINDOW_SIZE);
    }

    kfree2(block, KERNEL_STACK_SIZE);
    return nullptr;
}

void free_kernel_isolated_stack(void *stack)
{
    page_directory *pdir = kernel_process_pi->pdir;
    const ulong vaddr = reinterpret_cast<ulong>(stack);
    void *block = pa_to_va(get_mapping(pdir, vaddr));

    unmap_pages(pdir, vaddr, KERNEL_STACK_PAGES, false);
    hi_vmem_release(vaddr - PAGE_SIZE, WINDOW_SIZE);
    kfree2(block, KERNEL_STACK_SIZE);
}

// Pages of high virtual memory, reached through a page directory as another address space is, and
// the memory-type ranges that the framebuffer's mapping may take.

#include "support.h"

#include <zomek/common/errno.h>
#include <zomek/common/string.h>
#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/mtrr.h>
#include <zomek/kernel/paging.h>

SELF_TEST(paging, se_short)
{
    constexpr size_t PAGES = 4;
    ASSERT(hi_vmem_avail());
    const ulong vaddr = hi_vmem_reserve(PAGES * PAGE_SIZE);
    ASSERT(vaddr);
    for (size_t i = 0; i < PAGES; i++)
        ASSERT(
            !map_page(__kernel_pdir, vaddr + i * PAGE_SIZE, 0, PAGING_FL_RW | PAGING_FL_DO_ALLOC));

    // A write across the end of a page lands where the memory is read.
    static const char text[] = "across the end of a page";
    const ulong at = vaddr + PAGE_SIZE - 7;
    char back[sizeof(text)] = {};
    ASSERT(virtual_write(__kernel_pdir, at, text, sizeof(text)) == sizeof(text));
    ASSERT(!memcmp(reinterpret_cast<const void *>(at), text, sizeof(text)));
    ASSERT(virtual_read(__kernel_pdir, at, back, sizeof(back)) == sizeof(back));
    ASSERT(!memcmp(back, text, sizeof(text)));

    // A hole ends either copy, even one that has begun.
    unmap_page(__kernel_pdir, vaddr + PAGE_SIZE, true);
    ASSERT(!is_mapped(__kernel_pdir, vaddr + PAGE_SIZE));
    ASSERT(virtual_write(__kernel_pdir, at, text, sizeof(text)) == -EFAULT);
    ASSERT(virtual_read(__kernel_pdir, at, back, sizeof(back)) == -EFAULT);

    ASSERT(unmap_pages_permissive(__kernel_pdir, vaddr, PAGES, true) == PAGES - 1);
    hi_vmem_release(vaddr, PAGES * PAGE_SIZE);
    se_end();
}

SELF_TEST(mtrr, se_short)
{
    if (!x86_cpu_features.edx1.mtrr || !get_var_mttrs_count()) {
        printk("This processor has no MTRRs: nothing to check\n");
        return se_end();
    }

    const int num = get_free_mtrr();
    ASSERT(num >= 0);

    // A range above the end of RAM, where nothing lives.
    set_mtrr(num, 0xC0000000, 4 * MB, MEM_TYPE_WC);
    ASSERT(get_free_mtrr() != num);
    reset_mtrr(num);
    ASSERT(get_free_mtrr() == num);
    se_end();
}

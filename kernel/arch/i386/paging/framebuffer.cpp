// Mapping a framebuffer. Left uncached, it would take one bus transaction for every store; marked
// write-combining, it takes them a cache line at a time.

#include "page_table.h"
#include "pageframes.h"

#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/mtrr.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>

// Every page in the range has to be mapped already, by either size of page. A 4 MB page is met
// again at each 4 KB step, up to 1024 times, but the bits are only ORed in, so the repeats change
// nothing.
void set_pages_pat_wc(page_directory *pdir, ulong vaddr, size_t size)
{
    static_assert(PAT_ENTRY_WC == 0b111, "the PAT, PCD and PWT bits of an entry are its index");
    // The loop stops when size is exactly zero; a size that was not a multiple of PAGE_SIZE would
    // wrap below it.
    ASSERT(is_page_aligned(vaddr) && is_page_aligned(size));
    preempt_guard no_preempt;

    for (; size; size -= PAGE_SIZE, vaddr += PAGE_SIZE) {
        // Bit 7 means "4 MB page" in a directory but PAT in a table, so the size has to be known
        // before the PAT bit can be chosen.
        const bool big = dir_entry(pdir, vaddr) & PG_4MB;
        u32 *entry = big ? &dir_entry(pdir, vaddr) : find_page(pdir, vaddr);

        ASSERT(entry);
        replace_entry(pdir, vaddr, entry, *entry | (big ? PG_4MB_PAT : PG_PAT) | PG_PCD | PG_PWT);
    }
}

static void set_mtrr_wc(ulong paddr, size_t size)
{
    const int mtrr = get_free_mtrr();
    // An MTRR covers a power of two that starts at a multiple of itself: 3 MB is rounded up to 4
    // MB, and paddr must then be a multiple of 4 MB. When this fails the mapping still works,
    // without write-combining.
    const ulong pow2size = roundup_next_power_of_2(size);

    if (mtrr < 0)
        printk("ERROR: No MTRR available for framebuffer");
    else if (!is_aligned(paddr, pow2size))
        printk("ERROR: paddr (%p) not aligned at power-of-two", reinterpret_cast<void *>(paddr));
    else
        set_mtrr(mtrr, paddr, pow2size, MEM_TYPE_WC);
}

// For a panic too early for page tables to be had: 4 MB pages need none.
static ulong map_failsafe_framebuffer(ulong paddr, size_t size)
{
    const ulong base = align_down(paddr, BIG_PAGE_SIZE);
    __kernel_pdir = get_curr_pdir();

    // With paddr 0xfd123000 and 3 MB, base is 0xfd000000 and the range ends 0x423000 above it, so
    // two big pages are needed. The result is 0x123000 into the first.
    for (ulong offset = 0; offset < paddr - base + size; offset += BIG_PAGE_SIZE)
        dir_entry(__kernel_pdir, FAILSAFE_FB_VADDR + offset) =
            (base + offset) | PG_PRESENT | PG_RW | PG_4MB;

    return FAILSAFE_FB_VADDR + (paddr - base);
}

static ulong reserve_kernel_window(size_t size)
{
    if (const ulong vaddr = hi_vmem_reserve(size))
        return vaddr;
    if (!in_panic())
        panic("Unable to reserve hi vmem for the framebuffer");
    return FAILSAFE_FB_VADDR;
}

ulong map_framebuffer(page_directory *pdir, ulong paddr, ulong vaddr, size_t size, bool user_mmap)
{
    // Without the counts paging is not fully up, so pdir, vaddr and user_mmap are ignored here.
    if (!pageframes_refcount)
        return map_failsafe_framebuffer(paddr, size);

    ASSERT(vaddr || !user_mmap);
    if (!vaddr)
        vaddr = reserve_kernel_window(size);

    const u32 pg_flags = PAGING_FL_RW | PAGING_FL_SHARED | (user_mmap ? PAGING_FL_US : 0u);
    const size_t mapped = map_pages(pdir, vaddr, paddr, pages_for(size), pg_flags);

    if (mapped < pages_for(size)) {
        if (!user_mmap)
            panic("Unable to map the framebuffer in the virtual space");

        printk("WARNING: unable to mmap framebuffer at %p\n", reinterpret_cast<void *>(vaddr));
        // Only the pages that were mapped are undone, since unmap_pages() asserts that it finds
        // each one.
        unmap_pages(pdir, vaddr, mapped, false);
        return 0;
    }

    if (kopt_fb_no_wc)
        printk("paging: skip marking framebuffer pages as WC (kopt_fb_no_wc)\n");
    else if (x86_cpu_features.edx1.pat)
        set_pages_pat_wc(pdir, vaddr, page_round_up(size));
    else if (x86_cpu_features.edx1.mtrr && !user_mmap)
        set_mtrr_wc(paddr, size);

    return vaddr;
}

// Mapping and unmapping pages.

#include "page_table.h"
#include "pageframes.h"

#include <zomek/common/errno.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/preempt.h>

// A page is either for user programs or global, so that a change of directory drops the user
// translations and keeps the kernel's. PAGING_FL_RW alone gives 0x103, and with PAGING_FL_US it
// gives 0x007.
static u32 entry_bits(u32 pg_flags)
{
    return PG_PRESENT | (pg_flags & PAGING_FL_RW ? PG_RW : 0u) |
           (pg_flags & PAGING_FL_US ? PG_US : PG_GLOBAL) |
           (pg_flags & PAGING_FL_SHARED ? PG_SHARED : 0u);
}

// A page asked for as writable starts read-only with PG_COW, and handle_potential_cow() gives it a
// frame of its own at the first write. That would part the users of a shared page, hence the
// assertion.
static u32 zero_page_entry_bits(u32 pg_flags)
{
    ASSERT(!(pg_flags & PAGING_FL_SHARED));
    return entry_bits(pg_flags & ~PAGING_FL_RW) | (pg_flags & PAGING_FL_RW ? PG_COW : 0u);
}

// Nothing is flushed: the processor does not remember that a page was absent.
static int add_entry(page_directory *pdir, ulong vaddr, ulong paddr, u32 bits)
{
    ASSERT(is_page_aligned(vaddr) && is_page_aligned(paddr));

    u32 &pde = dir_entry(pdir, vaddr);
    if (pde & PG_4MB)
        return -EADDRINUSE;

    if (!(pde & PG_PRESENT)) {
        auto *table = kzalloc_obj<page_table>();
        if (!table)
            return -ENOMEM;
        // The processor allows a write only if both levels do, so the directory entry is writable
        // and the page's own entry decides.
        pde = va_to_pa(table) | PG_PRESENT | PG_RW | (bits & PG_US);
    }

    u32 &pte = table_entry(pde, vaddr);
    if (pte & PG_PRESENT)
        return -EADDRINUSE;

    pte = paddr | bits;
    // The reference is taken only once nothing can fail, so a caller that gets an error has none
    // to drop.
    retain_frame(paddr);
    return 0;
}

int map_page(page_directory *pdir, ulong vaddr, ulong paddr, u32 pg_flags)
{
    preempt_guard no_preempt;

    if (!(pg_flags & PAGING_FL_DO_ALLOC)) {
        ASSERT(!(pg_flags & PAGING_FL_ZERO_PG));
        return add_entry(pdir, vaddr, paddr, entry_bits(pg_flags));
    }

    ASSERT(paddr == 0);
    void *frame = pg_flags & PAGING_FL_ZERO_PG ? kzmalloc(PAGE_SIZE) : kmalloc(PAGE_SIZE);
    if (!frame)
        return -ENOMEM;

    const int rc = add_entry(pdir, vaddr, va_to_pa(frame), entry_bits(pg_flags));
    // The frame was never counted, so it goes straight back to the heap.
    if (rc)
        kfree2(frame, PAGE_SIZE);
    return rc;
}

size_t map_pages(page_directory *pdir, ulong vaddr, ulong paddr, size_t page_count, u32 pg_flags)
{
    if (pg_flags & PAGING_FL_DO_ALLOC)
        NOT_IMPLEMENTED();
    ASSERT(!(pg_flags & PAGING_FL_ZERO_PG));

    const u32 bits = entry_bits(pg_flags);
    size_t mapped = 0;
    preempt_guard no_preempt;

    while (mapped < page_count) {
        const ulong va = vaddr + mapped * PAGE_SIZE;
        const ulong pa = paddr + mapped * PAGE_SIZE;

        // Both addresses must be aligned and a whole 4 MB must remain. If both lie one page below
        // a 4 MB boundary, 2049 pages become one small page and two big ones.
        if ((pg_flags & PAGING_FL_BIG_PAGES_ALLOWED) && is_aligned(va | pa, BIG_PAGE_SIZE) &&
            page_count - mapped >= PAGE_TABLE_ENTRIES) {
            ASSERT(va >= BASE_VA && !dir_entry(pdir, va));
            // The frames of a big page are not counted, and find_page() does not see it, so the
            // unmapping functions below pass over it.
            dir_entry(pdir, va) = pa | (bits & ~PG_GLOBAL) | PG_4MB;
            mapped += PAGE_TABLE_ENTRIES;
        } else if (add_entry(pdir, va, pa, bits) == 0) {
            mapped++;
        } else {
            break;
        }
    }
    // On a failure this is less than page_count, and the pages before it stay mapped for the
    // caller to undo.
    return mapped;
}

int map_zero_page(page_directory *pdir, ulong vaddr, u32 pg_flags)
{
    preempt_guard no_preempt;
    return add_entry(pdir, vaddr, va_to_pa(zero_page), zero_page_entry_bits(pg_flags));
}

size_t map_zero_pages(page_directory *pdir, ulong vaddr, size_t page_count, u32 pg_flags)
{
    const u32 bits = zero_page_entry_bits(pg_flags);
    preempt_guard no_preempt;

    for (size_t i = 0; i < page_count; i++)
        if (add_entry(pdir, vaddr + i * PAGE_SIZE, va_to_pa(zero_page), bits))
            return i;
    return page_count;
}

// Absent pages are skipped and left out of the result. Tables that become empty are kept.
size_t unmap_pages_permissive(page_directory *pdir, ulong vaddr, size_t page_count,
                              bool free_pageframes)
{
    size_t unmapped = 0;
    preempt_guard no_preempt;

    for (; page_count; page_count--, vaddr += PAGE_SIZE) {
        u32 *pte = find_page(pdir, vaddr);
        if (!pte)
            continue;

        const ulong paddr = entry_paddr(*pte);
        // The entry is replaced and flushed before the frame is released; otherwise a stale
        // translation could still reach a frame that the heap had given to someone else.
        replace_entry(pdir, vaddr, pte, 0);
        // The zero page has a reference that is never dropped and device memory is not counted, so
        // neither gets to free_frame().
        if (release_frame(paddr) && free_pageframes)
            free_frame(paddr);
        unmapped++;
    }
    return unmapped;
}

size_t unmap_pages(page_directory *pdir, ulong vaddr, size_t page_count, bool free_pageframes)
{
    const size_t unmapped = unmap_pages_permissive(pdir, vaddr, page_count, free_pageframes);
    ASSERT(unmapped == page_count);
    return unmapped;
}

int unmap_page_permissive(page_directory *pdir, ulong vaddr, bool free_pageframe)
{
    return unmap_pages_permissive(pdir, vaddr, 1, free_pageframe) ? 0 : -EINVAL;
}

void unmap_page(page_directory *pdir, ulong vaddr, bool free_pageframe)
{
    unmap_pages(pdir, vaddr, 1, free_pageframe);
}

// Only for a 4 KB page that is present. PG_COW and the frame's count stay as they are.
void set_page_rw(page_directory *pdir, ulong vaddr, bool rw)
{
    preempt_guard no_preempt;

    u32 *pte = find_page(pdir, vaddr);
    ASSERT(pte);
    replace_entry(pdir, vaddr, pte, rw ? *pte | PG_RW : *pte & ~PG_RW);
}

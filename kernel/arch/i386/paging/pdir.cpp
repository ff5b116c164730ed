// Whole address spaces: switching, the copy for fork, and destruction.

#include "page_table.h"
#include "pageframes.h"

#include <zomek/common/string.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/preempt.h>

constexpr u32 USER_DIR_ENTRIES = BASE_VA / BIG_PAGE_SIZE;

// Calls fn(entry) for those of the first `Count` entries that are present. Most of a directory or a
// table is usually empty, so the entries are first tested eight at a time.
template <u32 Count, typename Fn>
static void for_each_present(u32 *entries, Fn fn)
{
    for (u32 *e = entries; e != entries + Count; e += 8) {
        if (!(e[0] | e[1] | e[2] | e[3] | e[4] | e[5] | e[6] | e[7]))
            continue;

        for (u32 i = 0; i < 8; i++)
            if (e[i] & PG_PRESENT)
                fn(e[i]);
    }
}

page_directory *get_curr_pdir()
{
    return pa_to_va<page_directory>(read_cr3());
}

void set_curr_pdir(page_directory *pdir)
{
    write_cr3(va_to_pa(pdir));
}

// Makes `copy` map the same frames as `table`, with the private ones copy-on-write in both.
static void share_pages(page_table *copy, page_table *table)
{
    for_each_present<PAGE_TABLE_ENTRIES>(table->entries, [](u32 &pte) {
        if ((pte & (PG_RW | PG_SHARED)) == PG_RW)
            pte = (pte & ~PG_RW) | PG_COW;
        retain_frame(entry_paddr(pte));
    });
    memcpy32(copy, table, PAGE_TABLE_ENTRIES);
}

page_directory *pdir_clone(page_directory *pdir)
{
    preempt_guard no_preempt;

    auto *clone = kalloc_obj<page_directory>();
    if (!clone)
        return nullptr;
    memcpy32(clone, pdir, PAGE_TABLE_ENTRIES);

    // Every table is allocated before any is filled, so that a failure leaves `pdir` as it was.
    bool complete = true;
    for_each_present<USER_DIR_ENTRIES>(clone->entries, [&](u32 &pde) {
        ASSERT(!(pde & PG_4MB));
        auto *table = kalloc_obj<page_table>();
        pde = table ? with_paddr(pde, va_to_pa(table)) : 0;
        complete &= table != nullptr;
    });

    for_each_present<USER_DIR_ENTRIES>(clone->entries, [&](u32 &pde) {
        if (complete)
            share_pages(table_of(pde), table_of(pdir->entries[&pde - clone->entries]));
        else
            kfree_obj(table_of(pde));
    });

    if (complete)
        return clone;

    kfree_obj(clone);
    return nullptr;
}

// A shared frame is never freed here, counted or not: it need not even have come from the heap.
static void release_pages(page_table *table)
{
    for_each_present<PAGE_TABLE_ENTRIES>(table->entries, [](u32 pte) {
        if (release_frame(entry_paddr(pte)) && !(pte & PG_SHARED))
            free_frame(entry_paddr(pte));
    });
}

void pdir_clear_user_space(page_directory *pdir)
{
    preempt_guard no_preempt;

    for_each_present<USER_DIR_ENTRIES>(pdir->entries, [](u32 &pde) {
        page_table *table = table_of(pde);
        pde = 0;
        release_pages(table);
        kfree_obj(table);
    });

    if (pdir == get_curr_pdir())
        set_curr_pdir(pdir);
}

size_t pdir_private_pages(page_directory *pdir)
{
    ASSERT(!is_preemption_enabled());

    size_t pages = 0;
    for_each_present<USER_DIR_ENTRIES>(pdir->entries, [&](u32 pde) {
        pages++;
        for_each_present<PAGE_TABLE_ENTRIES>(table_of(pde)->entries, [&](u32 pte) {
            const ulong paddr = entry_paddr(pte);
            pages +=
                !(pte & PG_SHARED) && paddr != va_to_pa(zero_page) && frame_ref_count(paddr) == 1;
        });
    });
    return pages;
}

void pdir_destroy(page_directory *pdir)
{
    ASSERT(pdir != __kernel_pdir);
    ASSERT(pdir != get_curr_pdir());

    pdir_clear_user_space(pdir);
    kfree_obj(pdir);
}

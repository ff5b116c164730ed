// The i386's two levels of page tables. Both hold entries of one format: a physical address in the
// top 20 bits and flags below.

#pragma once

#include <zomek/common/atomic.h>
#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/paging.h>

enum : u32 {
    PG_PRESENT = 1 << 0,
    PG_RW = 1 << 1,
    PG_US = 1 << 2,
    PG_PWT = 1 << 3,
    PG_PCD = 1 << 4,
    PG_ACCESSED = 1 << 5,

    // In a directory.
    PG_4MB = 1 << 7,
    PG_4MB_PAT = 1 << 12,

    // In a table. The processor ignores the last two.
    PG_PAT = 1 << 7,
    PG_GLOBAL = 1 << 8, // survives a change of directory
    PG_COW = 1 << 9,    // read-only only until the first write
    PG_SHARED = 1 << 10,
};

constexpr u32 PAGE_TABLE_ENTRIES = 1024;
constexpr ulong BIG_PAGE_SIZE = PAGE_TABLE_ENTRIES * PAGE_SIZE;

struct alignas(PAGE_SIZE) page_table {
    u32 entries[PAGE_TABLE_ENTRIES];
};

// The kernel half is the same in every directory and does not change after start-up. The user half
// has no 4 MB pages.
struct alignas(PAGE_SIZE) page_directory {
    u32 entries[PAGE_TABLE_ENTRIES];
};

static_assert(sizeof(page_table) == PAGE_SIZE && sizeof(page_directory) == PAGE_SIZE);

constexpr ulong entry_paddr(u32 entry)
{
    return page_round_down(entry);
}

constexpr u32 with_paddr(u32 entry, ulong paddr)
{
    return paddr | (entry % PAGE_SIZE);
}

inline u32 &dir_entry(page_directory *pdir, ulong vaddr)
{
    return pdir->entries[vaddr / BIG_PAGE_SIZE];
}

inline page_table *table_of(u32 dir_entry)
{
    return pa_to_va<page_table>(entry_paddr(dir_entry));
}

inline u32 &table_entry(u32 dir_entry, ulong vaddr)
{
    return table_of(dir_entry)->entries[vaddr / PAGE_SIZE % PAGE_TABLE_ENTRIES];
}

// The entry of the 4 KB page that is mapped at the address; null when there is none.
inline u32 *find_page(page_directory *pdir, ulong vaddr)
{
    const u32 pde = dir_entry(pdir, vaddr);
    if ((pde & (PG_PRESENT | PG_4MB)) != PG_PRESENT)
        return nullptr;

    u32 *pte = &table_entry(pde, vaddr);
    return *pte & PG_PRESENT ? pte : nullptr;
}

// Changes the entry that maps `vaddr`, and flushes the old translation if the processor can have
// it: it marks an entry accessed before caching it, and keeps no user page of another directory.
inline void replace_entry(page_directory *pdir, ulong vaddr, u32 *entry, u32 value)
{
    const u32 old = atomic_exchange(entry, value);
    if ((old & PG_ACCESSED) && (vaddr >= BASE_VA || read_cr3() == va_to_pa(pdir)))
        invalidate_page(vaddr);
}

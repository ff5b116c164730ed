#include "mem_regions.h"

#include <zomek/common/assert.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/sort.h>

#include <utility>

mem_region mem_regions[MAX_MEM_REGIONS];
int mem_regions_count;

void append_mem_region(mem_region r)
{
    if (mem_regions_count == MAX_MEM_REGIONS)
        panic("Too many memory regions (limit: %u)", MAX_MEM_REGIONS);
    mem_regions[mem_regions_count++] = r;
}

// Spoils the order, until the next sort.
static void remove_region(mem_region *r)
{
    *r = mem_regions[--mem_regions_count];
}

static void set_bounds(mem_region *r, u64 addr, u64 end)
{
    r->addr = addr;
    r->len = end - addr;
}

void sort_mem_regions()
{
    sort_by(mem_regions, mem_regions_count, [](const mem_region &r) { return r.addr; });
}

// Regions grow outwards. Empty ones are dropped: they would split others and never go away.
static void align_regions()
{
    constexpr u64 LAST_PAGE = align_down<u64>(UINT64_MAX, PAGE_SIZE);
    int kept = 0;

    for (mem_region r : all_mem_regions()) {
        if (!r.len || r.addr >= LAST_PAGE)
            continue;

        const u64 end = r.addr + min(r.len, LAST_PAGE - r.addr);
        set_bounds(&r, align_down(r.addr, PAGE_SIZE), align_up(end, PAGE_SIZE));
        mem_regions[kept++] = r;
    }
    mem_regions_count = kept;
}

static void merge_touching_regions()
{
    int kept = 0;

    for (const mem_region &r : all_mem_regions()) {
        mem_region *last = kept ? &mem_regions[kept - 1] : nullptr;

        if (last && last->end() == r.addr && last->type == r.type && last->extra == r.extra)
            last->len += r.len;
        else
            mem_regions[kept++] = r;
    }
    mem_regions_count = kept;
}

// Takes from `loser` the bytes that `winner` has too.
static void subtract_region(mem_region *loser, const mem_region *winner)
{
    const bool keeps_head = loser->addr < winner->addr;
    const bool keeps_tail = loser->end() > winner->end();

    if (keeps_head && keeps_tail)
        append_mem_region({winner->end(), loser->end() - winner->end(), loser->type, loser->extra});

    if (keeps_head)
        set_bounds(loser, loser->addr, winner->addr);
    else if (keeps_tail)
        set_bounds(loser, winner->end(), loser->end());
    else
        remove_region(loser);
}

// By type, but the spare page after a ramdisk goes before the available memory that it lies in.
static u64 rank_of(const mem_region *r)
{
    const bool is_spare_page =
        r->type == MULTIBOOT_MEMORY_AVAILABLE && r->extra == MEM_REGION_EXTRA_RAMDISK;
    return 2 * u64(r->type) + is_spare_page;
}

// The higher rank wins, and between equals the region that comes first. False if they are apart.
static bool resolve_overlap(mem_region *first, mem_region *second)
{
    if (second->addr < first->addr)
        std::swap(first, second);
    if (second->addr >= first->end())
        return false;

    if (rank_of(second) > rank_of(first))
        subtract_region(first, second);
    else
        subtract_region(second, first);
    return true;
}

void fix_mem_regions()
{
    align_regions();
    sort_mem_regions();
    merge_touching_regions();

    // In a sorted table, if any two regions overlap then so do two neighbours.
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i + 1 < mem_regions_count; i++)
            changed |= resolve_overlap(&mem_regions[i], &mem_regions[i + 1]);
        sort_mem_regions();
    }
}

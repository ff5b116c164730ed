/*
 * Gives a process a kmalloc heap whose blocks are ranges of user addresses, starting at
 * USER_MMAP_BEGIN. For anonymous memory the heap calls back into this code to map the zero page on
 * reservation and to unmap on release; for files, flags hold the callbacks off and just the
 * bookkeeping changes. A reservation that fails makes the heap give way to a larger copy of
 * itself, and is then tried again.
 */
#include "mmap_area.h"

#include <zomek/common/errno.h>
#include <zomek/kernel/kmalloc_heap.h>
#include <zomek/kernel/task.h>

// Anonymous memory starts as the zero page, and gets frames of its own as it is written.
static bool user_map_zero_page(ulong vaddr, size_t page_count)
{
    page_directory *pdir = get_curr_pdir();

    const size_t mapped = map_zero_pages(pdir, vaddr, page_count, PAGING_FL_RW | PAGING_FL_US);
    // A partial run is undone, so the heap sees the whole range mapped or none of it.
    if (mapped != page_count)
        unmap_pages(pdir, vaddr, mapped, false);
    return mapped == page_count;
}

static void user_unmap_zero_page(ulong vaddr, size_t page_count)
{
    unmap_pages(get_curr_pdir(), vaddr, page_count, true);
}

static kmalloc_heap *create_mmap_heap()
{
    auto *h = kalloc_obj<kmalloc_heap>();
    if (h && kmalloc_create_heap(h, USER_MMAP_BEGIN, USER_MMAP_MIN_SIZE, PAGE_SIZE, PAGE_SIZE,
                                 false, nullptr, user_map_zero_page, user_unmap_zero_page))
        return h;

    kfree_obj(h);
    return nullptr;
}

static void destroy_mmap_heap(kmalloc_heap *h)
{
    kmalloc_destroy_heap(h);
    kfree_obj(h);
}

// Takes over the heap, which may be null for want of memory.
static mappings_info *create_mmap_area(kmalloc_heap *h)
{
    if (!h)
        return nullptr;

    auto *mi = kalloc_obj<mappings_info>();
    if (!mi) {
        // The heap already belongs to this function, so it would leak if it were not destroyed
        // here.
        destroy_mmap_heap(h);
        return nullptr;
    }

    *mi = {.mmap_heap = h,
           .mmap_heap_size = h->size,
           .mappings = empty_list(mi->mappings),
           .mapping_count = 0};
    return mi;
}

int create_process_mmap_heap(process *pi)
{
    ASSERT(!pi->mi);
    pi->mi = create_mmap_area(create_mmap_heap());
    return pi->mi ? 0 : -ENOMEM;
}

mappings_info *copy_mmap_area(const mappings_info *mi)
{
    return create_mmap_area(kmalloc_heap_dup(mi->mmap_heap));
}

void destroy_mmap_area(mappings_info *mi)
{
    destroy_mmap_heap(mi->mmap_heap);
    kfree_obj(mi);
}

static bool double_mmap_area(mappings_info *mi)
{
    if (mi->mmap_heap_size == USER_MMAP_MAX_SIZE)
        return false;

    kmalloc_heap *larger = kmalloc_heap_dup_expanded(mi->mmap_heap, 2 * mi->mmap_heap_size);
    if (!larger)
        return false;

    // The old heap goes only once the larger one exists, so after a failed copy the area is still
    // usable as it was.
    destroy_mmap_heap(mi->mmap_heap);
    mi->mmap_heap = larger;
    mi->mmap_heap_size = larger->size;
    return true;
}

ulong reserve_mmap_range(mappings_info *mi, size_t len, mmap_pages pages)
{
    // The exact length, in sub-blocks of one page, since munmap may take any part of it.
    const u32 flags = KMALLOC_FL_MULTI_STEP | PAGE_SIZE |
                      (pages == mmap_pages::anonymous ? 0 : KMALLOC_FL_NO_ACTUAL_ALLOC);
    // Any failure leads to a larger heap, not just a lack of room. The loop ends when the area is
    // at its maximum or cannot be copied.
    do {
        if (void *range = per_heap_kmalloc(mi->mmap_heap, &len, flags))
            return reinterpret_cast<ulong>(range);
    } while (double_mmap_area(mi));

    return 0;
}

void release_mmap_range(mappings_info *mi, ulong vaddr, size_t len, mmap_pages pages)
{
    // Splitting lets munmap give back, say, one page of a four-page block while the other three
    // stay reserved.
    const u32 flags = KFREE_FL_MULTI_STEP | KFREE_FL_ALLOW_SPLIT |
                      (pages == mmap_pages::anonymous ? 0 : KFREE_FL_NO_ACTUAL_FREE);

    per_heap_kfree(mi->mmap_heap, reinterpret_cast<void *>(vaddr), &len, flags);
}

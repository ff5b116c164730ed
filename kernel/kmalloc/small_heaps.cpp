// The small heaps, which come and go with demand. Interrupt handlers allocate from them too, so
// their lists and counters are guarded by disabling interrupts.

#include "heap_set.h"

#include <zomek/common/list.h>
#include <zomek/kernel/bintree.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/preempt.h>

struct small_heap_node {
    list_node node;       // in small_heaps_list
    list_node avail_node; // in avail_small_heaps_list, unless the heap is full
    kmalloc_heap heap;
    ulong start;           // of the heap's 32 KB, which are aligned to their size
    bintree_node by_start; // in small_heaps_by_start
};

// The record of a small heap cannot itself come from one.
constexpr size_t SMALL_HEAP_NODE_ALLOC_SIZE = MAIN_HEAP_MBS;
static_assert(sizeof(small_heap_node) <= SMALL_HEAP_NODE_ALLOC_SIZE);

static constinit list small_heaps_list = empty_list(small_heaps_list);
static constinit list avail_small_heaps_list = empty_list(avail_small_heaps_list);
static kmalloc_small_heaps_stats shs;

// So that a free finds its heap in a number of steps that hardly grows with the heaps there are.
using heaps_by_start = keyed_tree<&small_heap_node::by_start, &small_heap_node::start>;
static small_heap_node *small_heaps_by_start;

static bool is_empty(const small_heap_node *sh)
{
    return sh->heap.mem_allocated == SMALL_HEAP_MD_SIZE;
}

static bool is_full(const small_heap_node *sh)
{
    return sh->heap.mem_allocated == SMALL_HEAP_SIZE;
}

static void add_to_avail_list(small_heap_node *sh)
{
    list_add_tail(&avail_small_heaps_list, &sh->avail_node);
    shs.peak_not_full_count = max(shs.peak_not_full_count, ++shs.not_full_count);
}

static void remove_from_avail_list(small_heap_node *sh)
{
    list_remove(&sh->avail_node);
    list_node_init(&sh->avail_node);
    shs.not_full_count--;
}

static small_heap_node *create_small_heap()
{
    void *start = kmalloc(SMALL_HEAP_SIZE);
    if (!start)
        return nullptr;

    auto *sh = static_cast<small_heap_node *>(kmalloc(SMALL_HEAP_NODE_ALLOC_SIZE));
    if (!sh) {
        kfree2(start, SMALL_HEAP_SIZE);
        return nullptr;
    }

    create_self_hosted_heap(&sh->heap, start, SMALL_HEAP_SIZE, SMALL_HEAP_MBS);
    sh->start = reinterpret_cast<ulong>(start);
    ASSERT(is_aligned(sh->start, SMALL_HEAP_SIZE));
    bintree_node_init(&sh->by_start);
    heaps_by_start(small_heaps_by_start).insert(sh);
    list_add_tail(&small_heaps_list, &sh->node);
    add_to_avail_list(sh);

    shs.peak_count = max(shs.peak_count, ++shs.tot_count);
    shs.empty_count++;
    shs.lifetime_created_heaps_count++;
    return sh;
}

static void destroy_small_heap(small_heap_node *sh)
{
    list_remove(&sh->node);
    heaps_by_start(small_heaps_by_start).remove(sh);
    remove_from_avail_list(sh);
    shs.tot_count--;

    // Last, because a free that has to be deferred allocates a small block.
    kfree2(reinterpret_cast<void *>(sh->heap.vaddr), SMALL_HEAP_SIZE);
    kfree2(sh, SMALL_HEAP_NODE_ALLOC_SIZE);
}

static void *alloc_from(small_heap_node *sh, size_t *size, u32 flags)
{
    const bool was_empty = is_empty(sh);

    void *ptr = per_heap_kmalloc(&sh->heap, size, flags);
    if (!ptr)
        return nullptr;

    if (was_empty)
        shs.empty_count--;
    if (is_full(sh))
        remove_from_avail_list(sh);

    ASSERT(shs.empty_count >= 0);
    return ptr;
}

static void free_into(small_heap_node *sh, void *ptr, size_t *size, u32 flags)
{
    const bool was_full = is_full(sh);

    per_heap_kfree(&sh->heap, ptr, size, flags);
    if (was_full)
        add_to_avail_list(sh);

    if (!is_empty(sh))
        return;

    // One empty heap is kept, or a block on the boundary would make and destroy a heap each time.
    if (shs.empty_count > 0)
        destroy_small_heap(sh);
    else
        shs.empty_count = 1;
}

void *small_heaps_kmalloc(size_t *size, u32 flags)
{
    ASSERT(*size <= (SMALL_HEAP_SIZE - SMALL_HEAP_MBS));
    irq_guard no_irqs;

    for (small_heap_node &sh : list_of<&small_heap_node::avail_node>(avail_small_heaps_list)) {
        if (heap_free_bytes(&sh.heap) < *size)
            continue;
        if (void *ptr = alloc_from(&sh, size, flags))
            return ptr;
    }

    small_heap_node *sh = create_small_heap();
    if (!sh)
        return nullptr;

    void *ptr = alloc_from(sh, size, flags);
    ASSERT(ptr);
    return ptr;
}

bool small_heaps_kfree(void *ptr, size_t *size, u32 flags)
{
    irq_guard no_irqs;

    const ulong start = align_down(reinterpret_cast<ulong>(ptr), SMALL_HEAP_SIZE);
    small_heap_node *sh = heaps_by_start(small_heaps_by_start).find(start);
    if (!sh)
        return false;

    ASSERT(heap_holds(&sh->heap, ptr));
    free_into(sh, ptr, size, flags);
    return true;
}

kmalloc_small_heaps_stats get_small_heaps_stats()
{
    irq_guard no_irqs;
    return shs;
}

// The two kinds of heap behind kmalloc(). Main heaps cover the RAM of the linear map; small heaps
// are blocks of a main heap, cut finer. Callers have preemption disabled.

#pragma once

#include <zomek/kernel/kmalloc_debug.h>
#include <zomek/kernel/kmalloc_heap.h>

// A main heap's smallest block. Anything smaller comes from a small heap.
constexpr size_t MAIN_HEAP_MBS = 2 * KB;

constexpr size_t SMALL_HEAP_SIZE = 32 * KB;
constexpr size_t SMALL_HEAP_MBS = 32;
constexpr size_t SMALL_HEAP_MD_SIZE = 2 * SMALL_HEAP_SIZE / SMALL_HEAP_MBS;

// A heap whose node array is its own first block, so that making it needs no other memory.
void create_self_hosted_heap(kmalloc_heap *h, void *start, size_t size, size_t min_block_size);

inline bool heap_holds(const kmalloc_heap *h, const void *ptr)
{
    return reinterpret_cast<ulong>(ptr) - h->vaddr < h->size;
}

inline size_t heap_free_bytes(const kmalloc_heap *h)
{
    return h->size - h->mem_allocated;
}

// The frees are false when no heap of that kind holds the block.
void *main_heaps_kmalloc(size_t *size, u32 flags);
bool main_heaps_kfree(void *ptr, size_t *size, u32 flags);
void *small_heaps_kmalloc(size_t *size, u32 flags);
bool small_heaps_kfree(void *ptr, size_t *size, u32 flags);

kmalloc_small_heaps_stats get_small_heaps_stats();

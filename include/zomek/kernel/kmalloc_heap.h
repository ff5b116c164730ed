// One heap: a buddy allocator over a power-of-two range of addresses.
//
// A heap never touches the memory it hands out, so besides kmalloc() it also manages plain
// addresses: high virtual memory, and the mmap area of each process.

#pragma once

#include <zomek/kernel/kmalloc.h>

#include <type_traits>

// Put memory behind one granule of a heap that is not linearly mapped, and take it away again.
using heap_valloc_func = bool (*)(ulong vaddr, size_t page_count);
using heap_vfree_func = void (*)(ulong vaddr, size_t page_count);

struct kmalloc_heap {
    ulong vaddr;
    size_t size;
    size_t mem_allocated; // counts the node array too, where the heap holds it
    u8 *metadata_nodes;   // the block tree, one byte for each node
    int region;           // where the heap lies in the memory map, or -1
    u8 in_use;            // the try-lock that keeps interrupt handlers out of the tree

    size_t min_block_size;
    size_t alloc_block_size; // the granule; 0 when linearly mapped
    heap_valloc_func valloc;
    heap_vfree_func vfree;

    u32 heap_size_log2;
    u32 alloc_block_size_log2;
    size_t metadata_size;
    ulong heap_last_byte;
    bool linear_mapping; // the whole range always has memory behind it
    bool dma;
};

// A heap grows by copying its record into a new allocation.
static_assert(std::is_trivially_copyable_v<kmalloc_heap>);

// For the units that allocate the records of their own heaps.
constexpr size_t kmalloc_get_heap_struct_size()
{
    return sizeof(kmalloc_heap);
}

// Without `metadata_nodes` the node array comes from vmalloc(); false when that fails.
[[nodiscard]] bool kmalloc_create_heap(kmalloc_heap *h, ulong vaddr, size_t size,
                                       size_t min_block_size, size_t alloc_block_size,
                                       bool linear_mapping, void *metadata_nodes,
                                       heap_valloc_func valloc, heap_vfree_func vfree);

// Frees a node array that came from vmalloc(). The record stays the caller's.
void kmalloc_destroy_heap(kmalloc_heap *h);

// These return a record from kmalloc(), or null. A copy that is larger than its original has the
// original's blocks at the same addresses, and free space above them.
kmalloc_heap *kmalloc_create_regular_heap(ulong vaddr, size_t size, size_t min_block_size);
kmalloc_heap *kmalloc_heap_dup_expanded(const kmalloc_heap *h, size_t new_size);
kmalloc_heap *kmalloc_heap_dup(const kmalloc_heap *h);

// As general_kmalloc() and general_kfree(), with preemption disabled. An interrupt handler that
// finds the heap busy gets null from the first; the second leaves the work to a worker thread.
[[nodiscard]] void *per_heap_kmalloc(kmalloc_heap *h, size_t *size, u32 flags);
void per_heap_kfree(kmalloc_heap *h, void *ptr, size_t *size, u32 flags);

// A heap's bookkeeping: a complete binary tree kept in an array, one byte of flags for each node.
//
// Node 0 covers the whole heap, and nodes 2n + 1 and 2n + 2 cover the halves of node n. A node
// that is neither split nor full is a free block; one that is full but not split is an allocated
// block. Below either kind, no node is split or full.

#pragma once

#include <zomek/kernel/kmalloc_heap.h>

#include <optional>

enum : u8 {
    NODE_SPLIT = 1 << 0, // the range is divided: see the children
    NODE_FULL = 1 << 1,  // there is no free space in the range

    // Only on nodes of a granule's size.
    NODE_ALLOCATED = 1 << 2, // there is memory behind the granule
    NODE_ALLOC_FAILED = 1 << 3,
};

// A node, with the size of the range it covers.
struct heap_block {
    u32 node;
    size_t size;
};

constexpr u8 node_state(u8 flags)
{
    return flags & (NODE_SPLIT | NODE_FULL);
}

inline heap_block root_block(const kmalloc_heap *h)
{
    return {0, h->size};
}

// The level whose nodes cover `size` bytes starts at node h->size / size - 1.
inline heap_block block_at(const kmalloc_heap *h, ulong vaddr, size_t size)
{
    return {u32((h->size + (vaddr - h->vaddr)) >> std::countr_zero(size)) - 1, size};
}

inline ulong block_address(const kmalloc_heap *h, heap_block b)
{
    return h->vaddr + ((b.node + 1) * b.size - h->size);
}

// The lowest free block of `size` bytes inside `within`. The nodes above it are left split.
std::optional<heap_block> find_free_block(kmalloc_heap *h, heap_block within, size_t size);

void mark_block_allocated(kmalloc_heap *h, heap_block b);

// Merges the block with its free buddies, and returns the size of the free block that results.
size_t mark_block_free(kmalloc_heap *h, heap_block b);

// The size of the allocated block that holds the address; 0 when the address is free.
size_t allocated_size_at(const kmalloc_heap *h, ulong vaddr);

// Turns an allocated block into allocated blocks of `sub_size` bytes.
void internal_kmalloc_split_block(kmalloc_heap *h, heap_block b, size_t sub_size);

// Turns a split node into one allocated block, and returns how many of its bytes were free.
size_t internal_kmalloc_coalesce_block(kmalloc_heap *h, heap_block b);

// Makes `from`'s tree the leftmost subtree of `to`'s, which is empty and at least as large.
void copy_block_tree(kmalloc_heap *to, const kmalloc_heap *from);

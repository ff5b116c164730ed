// Making, copying and destroying heaps.

#include "block_tree.h"
#include "heap_set.h"

#include <zomek/common/assert.h>
#include <zomek/common/string.h>
#include <zomek/kernel/layout.h>

bool kmalloc_create_heap(kmalloc_heap *h, ulong vaddr, size_t size, size_t min_block_size,
                         size_t alloc_block_size, bool linear_mapping, void *metadata_nodes,
                         heap_valloc_func valloc, heap_vfree_func vfree)
{
    ASSERT(std::has_single_bit(size) && std::has_single_bit(min_block_size));

    if (size != SMALL_HEAP_SIZE) {
        ASSERT((size & (KMALLOC_MIN_HEAP_SIZE - 1)) == 0);
        ASSERT((vaddr & (KMALLOC_MAX_ALIGN - 1)) == 0);
    }

    if (linear_mapping) {
        ASSERT(alloc_block_size == 0);
    } else {
        ASSERT((alloc_block_size & (PAGE_SIZE - 1)) == 0);
        ASSERT(alloc_block_size <= KMALLOC_MAX_ALIGN);
        // A granule's flags are kept on the node of its size, so the tree must reach down that
        // far.
        ASSERT(std::has_single_bit(alloc_block_size) && alloc_block_size >= min_block_size);
    }

    // One byte for each node, and one to spare: 32 KB in blocks of 32 bytes is 1024 blocks, 2047
    // nodes and 2048 bytes.
    const size_t metadata_size = 2 * (size / min_block_size);
    if (!metadata_nodes)
        metadata_nodes = vmalloc(metadata_size);
    if (!metadata_nodes)
        return false;
    // All zeroes is a valid tree: the root is neither split nor full, so the whole heap is one
    // free block.
    bzero(metadata_nodes, metadata_size);

    *h = {
        .vaddr = vaddr,
        .size = size,
        .metadata_nodes = static_cast<u8 *>(metadata_nodes),
        .region = -1,
        .min_block_size = min_block_size,
        .alloc_block_size = alloc_block_size,
        .valloc = valloc,
        .vfree = vfree,
        .heap_size_log2 = u32(std::countr_zero(size)),
        .alloc_block_size_log2 = linear_mapping ? 0 : u32(std::countr_zero(alloc_block_size)),
        .metadata_size = metadata_size,
        .heap_last_byte = vaddr + (size - 1),
        .linear_mapping = linear_mapping,
    };
    return true;
}

void create_self_hosted_heap(kmalloc_heap *h, void *start, size_t size, size_t min_block_size)
{
    const bool success = kmalloc_create_heap(h, reinterpret_cast<ulong>(start), size,
                                             min_block_size, 0, true, start, nullptr, nullptr);
    ASSERT(success);

    // A copy, because the call rounds it up to a block. A 128 KB heap with 2 KB blocks has 128
    // bytes of nodes, which take 2048.
    size_t metadata_size = h->metadata_size;
    const void *md_allocated = per_heap_kmalloc(h, &metadata_size, 0);
    ASSERT(md_allocated == start);
}

// Only for a heap whose node array came from vmalloc(), not for a self-hosted one. Memory behind
// its granules is not given back here.
void kmalloc_destroy_heap(kmalloc_heap *h)
{
    vfree2(h->metadata_nodes, h->metadata_size);
    *h = {};
}

kmalloc_heap *kmalloc_create_regular_heap(ulong vaddr, size_t size, size_t min_block_size)
{
    auto *h = kalloc_obj<kmalloc_heap>();
    if (h &&
        kmalloc_create_heap(h, vaddr, size, min_block_size, 0, true, nullptr, nullptr, nullptr))
        return h;

    // Creation fails only for want of a node array, so the record is all there is to give back.
    kfree_obj(h);
    return nullptr;
}

// Copies the bookkeeping, not the memory: both heaps describe the same addresses, and later
// changes to one do not show in the other. new_size must be a power of two, as
// kmalloc_create_heap() asserts.
kmalloc_heap *kmalloc_heap_dup_expanded(const kmalloc_heap *h, size_t new_size)
{
    ASSERT(new_size >= h->size);

    auto *copy = kalloc_obj<kmalloc_heap>();
    if (!copy ||
        !kmalloc_create_heap(copy, h->vaddr, new_size, h->min_block_size, h->alloc_block_size,
                             h->linear_mapping, nullptr, h->valloc, h->vfree)) {
        kfree_obj(copy);
        return nullptr;
    }

    copy->mem_allocated = h->mem_allocated;
    copy->region = h->region;
    copy->dma = h->dma;
    copy_block_tree(copy, h);
    return copy;
}

kmalloc_heap *kmalloc_heap_dup(const kmalloc_heap *h)
{
    return kmalloc_heap_dup_expanded(h, h->size);
}

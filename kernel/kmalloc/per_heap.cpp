// Allocating from one heap and freeing into it.
//
// Callers have preemption disabled, so only an interrupt handler can find a heap in use. It cannot
// wait for the code it interrupted: its allocation fails, and its free is deferred.

#include "block_tree.h"
#include "deferred_free.h"

#include <zomek/common/scope_exit.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/preempt.h>

static bool try_lock_heap(kmalloc_heap *h)
{
    ASSERT(!is_preemption_enabled());
    return !atomic_exchange(&h->in_use, 1);
}

static void unlock_heap(kmalloc_heap *h)
{
    atomic_store(&h->in_use, 0);
}

static size_t block_size_for(const kmalloc_heap *h, size_t size)
{
    return roundup_next_power_of_2(max(size, h->min_block_size));
}

// Calls fn(address, flags of its node) for the granules that a block covers or the one it lies in.
template <typename Fn>
static void for_each_granule(kmalloc_heap *h, heap_block b, Fn fn)
{
    const ulong start = align_down<ulong>(block_address(h, b), h->alloc_block_size);
    u8 *flags = &h->metadata_nodes[block_at(h, start, h->alloc_block_size).node];

    for (size_t offset = 0; offset < b.size; offset += h->alloc_block_size)
        fn(start + offset, *flags++);
}

static bool back_block(kmalloc_heap *h, heap_block b)
{
    bool success = true;

    for_each_granule(h, b, [&](ulong vaddr, u8 &flags) {
        if (flags & NODE_ALLOCATED)
            return;
        ASSERT(!(flags & NODE_ALLOC_FAILED));

        const bool backed = h->valloc(vaddr, h->alloc_block_size / PAGE_SIZE);
        flags |= backed ? NODE_ALLOCATED : NODE_ALLOC_FAILED;
        success &= backed;
    });
    return success;
}

static void release_backing(kmalloc_heap *h, heap_block b, bool allow_split)
{
    for_each_granule(h, b, [&](ulong vaddr, u8 &flags) {
        ASSERT(!node_state(flags));
        ASSERT(allow_split || (flags & (NODE_ALLOCATED | NODE_ALLOC_FAILED)));

        if (flags & NODE_ALLOCATED)
            h->vfree(vaddr, h->alloc_block_size / PAGE_SIZE);
        flags = 0;
    });
}

static void free_block(kmalloc_heap *h, ulong vaddr, size_t size, u32 flags)
{
    ASSERT(vaddr >= h->vaddr && size <= h->size && vaddr - h->vaddr <= h->size - size);

    const heap_block b = block_at(h, vaddr, size);
    const u8 state = node_state(h->metadata_nodes[b.node]);
    const bool allow_split = flags & KFREE_FL_ALLOW_SPLIT;
    const bool has_sub_blocks = allow_split && (state & NODE_SPLIT);

    if (state != NODE_FULL && !has_sub_blocks)
        panic("calculated_size[%u] != user_size[%u] for block at: %p. Double free?",
              u32(allocated_size_at(h, vaddr)), u32(size), reinterpret_cast<void *>(vaddr));
    ASSERT(block_address(h, b) == vaddr);

    const size_t already_free = has_sub_blocks ? internal_kmalloc_coalesce_block(h, b) : 0;
    h->mem_allocated -= size - already_free;

    const size_t merged_size = mark_block_free(h, b);
    if (!h->linear_mapping && !(flags & KFREE_FL_NO_ACTUAL_FREE) &&
        merged_size >= h->alloc_block_size)
        release_backing(h, b, allow_split);
}

// Frees a range as the largest blocks that fit in it. For the whole of a multi-step allocation
// these are the blocks that it was made of.
static void free_range(kmalloc_heap *h, ulong vaddr, size_t size, u32 flags)
{
    ASSERT(is_aligned(size, h->min_block_size));

    for (size_t done = 0; done < size;) {
        const ulong offset = vaddr + done - h->vaddr;
        const size_t piece = 1u << std::countr_zero(offset | std::bit_floor(size - done));

        ASSERT(piece >= h->min_block_size);
        free_block(h, vaddr + done, piece, flags);
        done += piece;
    }
}

// Allocates a free block. False when there is no memory to put behind it.
static bool take_block(kmalloc_heap *h, heap_block b, u32 flags)
{
    mark_block_allocated(h, b);
    h->mem_allocated += b.size;

    if (!h->linear_mapping && !(flags & KMALLOC_FL_NO_ACTUAL_ALLOC) && !back_block(h, b)) {
        free_block(h, block_address(h, b), b.size, 0);
        return false;
    }

    if (const size_t sub_size = flags & KMALLOC_FL_SUB_BLOCK_MIN_SIZE_MASK)
        internal_kmalloc_split_block(h, b, sub_size);
    return true;
}

// Allocates the first `size` bytes of a free block: one piece for each bit set in `size`.
static bool take_part_of_block(kmalloc_heap *h, heap_block b, size_t size, u32 flags)
{
    ASSERT(is_aligned(size, h->min_block_size));
    const ulong start = block_address(h, b);

    for (size_t taken = 0; taken < size;) {
        const auto piece = find_free_block(h, b, std::bit_floor(size - taken));
        ASSERT(piece && block_address(h, *piece) == start + taken);

        if (!take_block(h, *piece, flags)) {
            free_range(h, start, taken, KFREE_FL_ALLOW_SPLIT);
            return false;
        }
        taken += piece->size;
    }
    return true;
}

void *per_heap_kmalloc(kmalloc_heap *h, size_t *size, u32 flags)
{
    const size_t original_desired_size = *size;
    ASSERT(original_desired_size != 0);

    if (original_desired_size > h->size || !try_lock_heap(h))
        return nullptr;
    scope_exit unlock{[&] { unlock_heap(h); }};

    const auto b = find_free_block(h, root_block(h), block_size_for(h, original_desired_size));
    if (!b)
        return nullptr;

    if ((flags & KMALLOC_FL_MULTI_STEP) && b->size - original_desired_size >= h->min_block_size) {
        if (!take_part_of_block(h, *b, original_desired_size, flags))
            return nullptr;
    } else {
        if (!take_block(h, *b, flags))
            return nullptr;
        *size = b->size;
    }
    return reinterpret_cast<void *>(block_address(h, *b));
}

void per_heap_kfree(kmalloc_heap *h, void *ptr, size_t *size, u32 flags)
{
    if (!ptr)
        return;

    const ulong vaddr = reinterpret_cast<ulong>(ptr);
    ASSERT(vaddr >= h->vaddr && vaddr <= h->heap_last_byte && *size <= h->size);
    ASSERT(*size || !(flags & (KFREE_FL_MULTI_STEP | KFREE_FL_ALLOW_SPLIT)));

    if (*size && !(flags & KFREE_FL_MULTI_STEP))
        *size = block_size_for(h, *size);

    if (!try_lock_heap(h)) {
        defer_kfree(h, ptr, *size, flags);
        return;
    }

    if (flags & KFREE_FL_MULTI_STEP) {
        free_range(h, vaddr, *size, flags);
    } else {
        if (!*size)
            *size = block_size_for(h, allocated_size_at(h, vaddr));
        free_block(h, vaddr, *size, flags);
    }
    unlock_heap(h);
}

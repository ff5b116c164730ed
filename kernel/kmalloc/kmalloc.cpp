// The front of the allocator: each request goes to the kind of heap that its size belongs to.

#include "heap_set.h"

#include <zomek/common/string.h>
#include <zomek/kernel/preempt.h>

static bool is_small(size_t size)
{
    return size != 0 && size < MAIN_HEAP_MBS;
}

void *general_kmalloc(size_t *size, u32 flags)
{
    ASSERT(*size);
    preempt_guard no_preempt;

    if (is_small(*size) || is_small(flags & KMALLOC_FL_SUB_BLOCK_MIN_SIZE_MASK)) {
        ASSERT(~flags & KMALLOC_FL_DMA);
        return small_heaps_kmalloc(size, flags);
    }
    return main_heaps_kmalloc(size, flags);
}

void general_kfree(void *ptr, size_t *size, u32 flags)
{
    if (!ptr)
        return;
    preempt_guard no_preempt;

    // When the size is unknown the small heaps are asked first: a main heap holds them too.
    if (*size < MAIN_HEAP_MBS && small_heaps_kfree(ptr, size, flags))
        return;
    if (is_small(*size) || !main_heaps_kfree(ptr, size, flags))
        panic("kfree: Heap not found for block: %p\n", ptr);
}

void *kzmalloc(size_t size)
{
    void *ptr = kmalloc(size);
    if (ptr)
        bzero(ptr, size);
    return ptr;
}

void *aligned_kmalloc(size_t size, size_t align)
{
    ASSERT(std::has_single_bit(align));
    ASSERT(align <= size);
    ASSERT(align <= KMALLOC_MAX_ALIGN);

    // A block is aligned to its size within its heap, and so is the heap, up to KMALLOC_MAX_ALIGN.
    void *ptr = kmalloc(size);
    ASSERT(is_aligned<ulong>(reinterpret_cast<ulong>(ptr), align));
    return ptr;
}

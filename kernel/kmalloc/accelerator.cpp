/*
 * Hands out equal elements carved from one larger heap block, and allocates another block when the
 * current one is used up. Elements already handed out belong to their callers; destroying the
 * accelerator frees only the rest.
 */
#include "heap_set.h"

#include <zomek/common/assert.h>
#include <zomek/kernel/kmalloc_accelerator.h>

void kmalloc_create_accelerator(kmalloc_accelerator *a, size_t elem_size, size_t elem_count)
{
    ASSERT(roundup_next_power_of_2(elem_size) == elem_size);
    ASSERT(roundup_next_power_of_2(elem_count) == elem_count);
    ASSERT(elem_size <= KMALLOC_FL_SUB_BLOCK_MIN_SIZE_MASK);
    if (elem_size < MAIN_HEAP_MBS)
        ASSERT(elem_size * elem_count <= (SMALL_HEAP_SIZE - SMALL_HEAP_MD_SIZE));

    *a = {.elem_size = elem_size, .elem_count = elem_count, .curr_elem = elem_count};
}

void *kmalloc_accelerator_get_elem(kmalloc_accelerator *a)
{
    if (a->curr_elem == a->elem_count) {
        size_t actual_size = a->elem_size * a->elem_count;
        a->buf = static_cast<u8 *>(general_kmalloc(&actual_size, a->elem_size));
        if (!a->buf)
            return nullptr;

        ASSERT(actual_size == a->elem_size * a->elem_count);
        a->curr_elem = 0;
    }
    return a->buf + a->elem_size * a->curr_elem++;
}

void kmalloc_destroy_accelerator(kmalloc_accelerator *a)
{
    // With 16 elements and 5 handed out, this frees the last 11 one by one.
    for (; a->curr_elem < a->elem_count; a->curr_elem++) {
        size_t actual_size = a->elem_size;
        general_kfree(a->buf + a->elem_size * a->curr_elem, &actual_size, KFREE_FL_ALLOW_SPLIT);
        ASSERT(actual_size == a->elem_size);
    }
}

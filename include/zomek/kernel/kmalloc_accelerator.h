// Many blocks of one size for the price of few allocations: they are taken a batch at a time.

#pragma once

#include <zomek/common/types.h>

struct kmalloc_accelerator {
    size_t elem_size;
    size_t elem_count; // in a batch
    size_t curr_elem;  // the next of the batch to hand out
    u8 *buf;
};

// Both numbers are powers of two.
void kmalloc_create_accelerator(kmalloc_accelerator *a, size_t elem_size, size_t elem_count);

// An element is its user's to free, with kfree2(). Null when out of memory.
[[nodiscard]] void *kmalloc_accelerator_get_elem(kmalloc_accelerator *a);

// Frees what is left of the last batch.
void kmalloc_destroy_accelerator(kmalloc_accelerator *a);

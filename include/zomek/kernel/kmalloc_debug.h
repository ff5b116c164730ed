// What the allocator tells about itself, for the debug panel and for tests.

#pragma once

#include <zomek/common/types.h>

constexpr int KMALLOC_HEAPS_COUNT = 32; // the most main heaps there can be

struct debug_kmalloc_heap_info {
    ulong vaddr;
    size_t size;
    size_t mem_allocated;
    size_t min_block_size;
    size_t alloc_block_size;
    int region;
};

struct kmalloc_small_heaps_stats {
    int tot_count;
    int peak_count;
    int not_full_count;
    int peak_not_full_count;
    int empty_count;
    int lifetime_created_heaps_count;
};

struct debug_kmalloc_stats {
    kmalloc_small_heaps_stats small_heaps;
    size_t chunk_sizes_count;
};

// False when there is no main heap with that index.
bool debug_kmalloc_get_heap_info(int index, debug_kmalloc_heap_info *info);
void debug_kmalloc_get_stats(debug_kmalloc_stats *stats);

// The count of allocations by size. This configuration does not feed it, and reads it as empty.
// Preemption must be disabled.
void kmalloc_init_heavy_stats();
void kmalloc_account_alloc(size_t size);
void debug_kmalloc_chunks_stats_start_read();
bool debug_kmalloc_chunks_stats_next(size_t *size, size_t *count);

// The allocation log is not part of this configuration: both panic.
void debug_kmalloc_start_log();
void debug_kmalloc_stop_log();

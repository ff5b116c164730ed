// The allocator's statistics. The count of allocations by size is not kept in this configuration:
// its read-outs show it as empty.

#include "heap_set.h"

void debug_kmalloc_get_stats(debug_kmalloc_stats *stats)
{
    *stats = {.small_heaps = get_small_heaps_stats(), .chunk_sizes_count = 0};
}

void debug_kmalloc_chunks_stats_start_read() {}

bool debug_kmalloc_chunks_stats_next(size_t *, size_t *)
{
    return false;
}

// The allocator's statistics. The count of allocations by size is switched off in this
// configuration: the allocator does not feed it, and the read-outs show it as empty.

#include "heap_set.h"

#include <zomek/kernel/bintree.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>

struct chunk_size_record {
    bintree_node node;
    size_t size;
    size_t count;
};

constexpr size_t ALLOC_ARR_BYTES = 16 * KB;
constexpr size_t ALLOC_ARR_ELEMS = ALLOC_ARR_BYTES / sizeof(chunk_size_record);

// Guarded by disabling preemption. The records come from one array, as they cannot be allocated
// from inside an allocation.
static chunk_size_record *alloc_arr;
static size_t alloc_arr_used;
static chunk_size_record *alloc_tree_root;

void kmalloc_init_heavy_stats()
{
    ASSERT(!is_preemption_enabled());

    alloc_arr = static_cast<chunk_size_record *>(kmalloc(ALLOC_ARR_BYTES));
    if (!alloc_arr)
        panic("Unable to alloc memory for the kmalloc heavy stats");

    printk("kmalloc: heavy stats enabled (%zu elems)\n", ALLOC_ARR_ELEMS);
    kmalloc_account_alloc(ALLOC_ARR_BYTES);
}

void kmalloc_account_alloc(size_t size)
{
    const keyed_tree<&chunk_size_record::node, &chunk_size_record::size> by_size(alloc_tree_root);

    if (chunk_size_record *record = by_size.find(size)) {
        record->count++;
        return;
    }

    if (alloc_arr_used == ALLOC_ARR_ELEMS)
        panic("kmalloc: No more space in alloc_arr");

    chunk_size_record *record = &alloc_arr[alloc_arr_used++];
    *record = {.size = size, .count = 1};
    by_size.insert(record);
}

void debug_kmalloc_get_stats(debug_kmalloc_stats *stats)
{
    *stats = {.small_heaps = get_small_heaps_stats(), .chunk_sizes_count = 0};
}

void debug_kmalloc_chunks_stats_start_read() {}

bool debug_kmalloc_chunks_stats_next(size_t *, size_t *)
{
    return false;
}

void debug_kmalloc_start_log()
{
    panic("kmalloc debug logs funcs are NOT compiled in");
}

void debug_kmalloc_stop_log()
{
    panic("kmalloc debug logs funcs are NOT compiled in");
}

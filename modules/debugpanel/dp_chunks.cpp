// The MemChunks screen: allocations by size. The allocator does not count them in this
// configuration, so the records are there to be sorted but there are none to show.

#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/kmalloc_debug.h>
#include <zomek/kernel/sort.h>

#include "dp.h"

namespace {

// Gathers allocation counts by size when the panel opens, sorts them on a key press and drops them
// when it closes. The hooks share chunks_arr and chunks_count: entering allocates and fills the
// array, a key reorders it in place, and leaving frees it and resets both. The drawing function
// reads neither and prints a fixed line.
struct chunk_info {
    size_t size;
    size_t count;
    u64 waste; // by rounding up to a power of two
    u32 waste_percent;
};

} // namespace

static chunk_info *chunks_arr;
static size_t chunks_count;
static char chunks_order_by;

static void dp_chunks_enter()
{
    debug_kmalloc_stats stats;
    debug_kmalloc_get_stats(&stats);
    if (!stats.chunk_sizes_count ||
        !(chunks_arr = kalloc_array<chunk_info>(stats.chunk_sizes_count)))
        return;

    debug_kmalloc_chunks_stats_start_read();
    // The bound is tested before the next record is fetched, so the array cannot overrun even if
    // more sizes turn up than were counted. Filling starts at index 0 only because
    // dp_chunks_exit() reset the count.
    for (size_t size, count; chunks_count < stats.chunk_sizes_count &&
                             debug_kmalloc_chunks_stats_next(&size, &count);) {
        // A size of 100 with a count of 3 gives a block of 128, a waste of 28 * 3 = 84 and 2800 /
        // 128 = 21 percent.
        const u64 block = roundup_next_power_of_2(size);
        chunks_arr[chunks_count++] = {size, count, (block - size) * count,
                                      u32((block - size) * 100 / block)};
    }
}

static void dp_chunks_exit()
{
    kfree(chunks_arr);
    chunks_arr = nullptr;
    chunks_count = 0;
}

static void dp_show_chunks()
{
    dp_lines().add("Not available: recompile with KMALLOC_HEAVY_STATS=1");
}

// The sign is flipped so that the largest value gets the smallest key and comes first. The key 't'
// has no case of its own and takes the default.
static s64 descending_key(const chunk_info &chunk)
{
    switch (chunks_order_by) {
    case 's':
        return -s64{chunk.size};
    case 'c':
        return -s64{chunk.count};
    case 'w':
        return -s64(chunk.waste);
    default:
        return -s64{chunk.waste_percent};
    }
}

static kb_handler_action dp_chunks_keypress(key_event ke)
{
    const char c = ke.print_char;
    if (c != 's' && c != 'c' && c != 'w' && c != 't')
        return kb_handler_nak;

    chunks_order_by = c;
    sort_by(chunks_arr, chunks_count,
            [](const chunk_info &chunk) { return descending_key(chunk); });
    ui_need_update = true;
    return kb_handler_ok_and_continue;
}

[[gnu::constructor]] static void dp_chunks_init()
{
    static dp_screen screen = {
        .index = 5,
        .label = "MemChunks",
        .draw_func = dp_show_chunks,
        .on_dp_enter = dp_chunks_enter,
        .on_dp_exit = dp_chunks_exit,
        .on_keypress = dp_chunks_keypress,
    };
    dp_register_screen(&screen);
}

// The Heaps screen: how full each heap is, and what has changed since the panel last closed.

#include <zomek/common/arith.h>
#include <zomek/common/assert.h>
#include <zomek/kernel/kmalloc_debug.h>
#include <zomek/kernel/snprintk.h>

#include "dp.h"

// Sets each heap's allocated bytes against a snapshot taken when the panel last closed. Entering
// adds up the heaps and copies the allocator's statistics, drawing shows them, and leaving stores
// the next snapshot. The totals therefore stay as they were on opening, while the table rows query
// the heaps again on each redraw. Until the first close the snapshot is all zeros, so everything
// allocated counts as growth.
static size_t heaps_alloc[KMALLOC_HEAPS_COUNT]; // as the panel last closed

// As the panel opened.
static u32 tot_usable_mem_kb;
static u32 tot_used_mem_kb;
static int tot_diff;
static debug_kmalloc_stats stats;

static void dp_heaps_on_enter()
{
    tot_usable_mem_kb = tot_used_mem_kb = tot_diff = 0;

    debug_kmalloc_heap_info hi;
    for (int i = 0; debug_kmalloc_get_heap_info(i, &hi); i++) {
        tot_usable_mem_kb += hi.size / KB;
        tot_used_mem_kb += hi.mem_allocated / KB;
        tot_diff += hi.mem_allocated - heaps_alloc[i];
    }

    // dp_show_kmalloc_heaps() divides by this total.
    ASSERT(tot_usable_mem_kb > 0);
    debug_kmalloc_get_stats(&stats);
}

static void dp_heaps_on_exit()
{
    debug_kmalloc_heap_info hi;
    for (int i = 0; debug_kmalloc_get_heap_info(i, &hi); i++)
        heaps_alloc[i] = hi.mem_allocated;
}

static void show_heap(dp_lines &lines, int index, const debug_kmalloc_heap_info &hi)
{
    ASSERT(hi.size);

    char region[8] = "--";
    if (hi.region >= 0)
        snprintk(region, sizeof(region), "%02d", hi.region);

    const bool in_mb = hi.size >= MB;
    // Tenths of a percent, worked out in whole KB: 300 KB used of 1024 KB gives 292, which is
    // printed as 29.2%.
    const u32 per_mille = hi.mem_allocated / KB * 1000 / (hi.size / KB);
    const int diff = hi.mem_allocated - heaps_alloc[index];
    // A change of less than 4 KB either way is shown in bytes, a larger one in KB cut toward zero:
    // 5000 bytes print as +4 KB.
    const bool small_diff = IN_RANGE_INC(diff, -4095, 4095);

    lines.add(" %2d " VLINE " %s " VLINE " %p " VLINE " %3u %s " VLINE " %3u.%u%% " VLINE
              "  %4d " VLINE " %s%4d %s ",
              index, region, reinterpret_cast<void *>(hi.vaddr), hi.size / (in_mb ? MB : KB),
              in_mb ? "MB" : "KB", per_mille / 10, per_mille % 10, hi.min_block_size,
              diff > 0 ? "+" : " ", small_diff ? diff : diff / int(KB), small_diff ? "B " : "KB");
}

static void dp_show_kmalloc_heaps()
{
    const kmalloc_small_heaps_stats &small = stats.small_heaps;
    // Both dp_lines begin at dp_screen_start_row, so this block stands beside the totals, not
    // above them.
    dp_lines right = {.col = dp_start_col + 40};
    right.add("[      Small heaps      ]");
    right.add("count:    %3d [peak: %3d]", small.tot_count, small.peak_count);
    right.add("non-full: %3d [peak: %3d]", small.not_full_count, small.peak_not_full_count);

    const char *diff_color = tot_diff > 0 ? GREEN : tot_diff < 0 ? RED : WHITE;
    dp_lines lines;
    lines.add("Usable:  %6u KB", tot_usable_mem_kb);
    lines.add("Used:    %6u KB (%u%%)", tot_used_mem_kb, tot_used_mem_kb * 100 / tot_usable_mem_kb);
    lines.add("Diff:   %s%s%6d KB" RESET_ATTRS " [%d B]", diff_color, tot_diff > 0 ? "+" : " ",
              tot_diff / int(KB), tot_diff);
    lines.skip();

    lines.add(" H# " VLINE " R# " VLINE "   vaddr    " VLINE "  size  " VLINE "  used  " VLINE
              "  MBS  " VLINE "   diff   ");
    // In the terminal's line-drawing set q is a horizontal bar and n a crossing, so each n has to
    // sit under a VLINE of the title row. A change to a column's width must be made here too.
    lines.add(GFX_ON "qqqqnqqqqnqqqqqqqqqqqqnqqqqqqqqnqqqqqqqqnqqqqqqqnqqqqqqqqqq" GFX_OFF);

    debug_kmalloc_heap_info hi;
    for (int i = 0; debug_kmalloc_get_heap_info(i, &hi); i++)
        show_heap(lines, i, hi);
}

[[gnu::constructor]] static void dp_heaps_init()
{
    static dp_screen screen = {
        .index = 2,
        .label = "Heaps",
        .draw_func = dp_show_kmalloc_heaps,
        .on_dp_enter = dp_heaps_on_enter,
        .on_dp_exit = dp_heaps_on_exit,
    };
    dp_register_screen(&screen);
}

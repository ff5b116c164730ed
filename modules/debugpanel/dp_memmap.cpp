// The MemMap screen: who uses the memory, the physical memory map, and the MTRRs.

#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/mtrr.h>
#include <zomek/kernel/kmalloc_debug.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/system_mmap.h>

#include "dp.h"

// It lies inside the kernel's image, but counts as heap.
static constexpr u64 FIRST_HEAP_SIZE = 128 * KB;

// Adds up what is allocated in all heaps, with preemption off so that no other task allocates or
// frees halfway through the walk.
static u64 bytes_in_heaps()
{
    preempt_guard no_preempt;

    u64 total = 0;
    debug_kmalloc_heap_info hi;
    for (int i = 0; debug_kmalloc_get_heap_info(i, &hi); i++)
        total += hi.mem_allocated;
    return total;
}

static void show_usage(dp_lines &lines)
{
    u64 available = 0, initrd = 0, kernel = 0;
    for (const mem_region &r : all_mem_regions()) {
        // The flags are tested before the type, so a region is added to one sum at most, even if
        // the kernel's or the initrd's memory is also marked as available.
        if (r.extra & MEM_REGION_EXTRA_KERNEL)
            kernel += r.len;
        else if (r.extra & MEM_REGION_EXTRA_RAMDISK)
            initrd += r.len;
        else if (r.type == MULTIBOOT_MEMORY_AVAILABLE)
            available += r.len;
    }

    // This sum has to be taken before the first heap is subtracted from kernel, because that heap
    // is still usable memory.
    const u64 usable = available + initrd + kernel;
    const u64 heaps = bytes_in_heaps();
    // bytes_in_heaps() stands for this part, and leaving it in would count it twice in the total
    // used. A kernel region of 2048 KB is shown as 1920 KB.
    kernel -= FIRST_HEAP_SIZE;

    lines.add("Total usable physical mem:   %8llu KB [ %s%llu MB ]", usable / KB,
              GFX_ON "g" GFX_OFF, usable / MB);
    lines.add("Used by kmalloc:             %8llu KB", heaps / KB);
    lines.add("Used by initrd:              %8llu KB", initrd / KB);
    lines.add("Used by kernel text + data:  %8llu KB", kernel / KB);
    lines.add("Tot used:                    %8llu KB", (heaps + initrd + kernel) / KB);
}

static void show_regions(dp_lines &lines)
{
    lines.add("           START                 END        (T, Extr)");

    int index = 0;
    // The end is exclusive, so 1 is taken off to print the last address inside the region.
    for (const mem_region &r : all_mem_regions())
        lines.add("%02d) %#018llx - %#018llx (%d, %s) [%8u KB]", index++, r.addr, r.end() - 1,
                  r.type, mem_region_extra_to_str(r.extra), u32(r.len / KB));
}

static const char *mem_type_name(u8 type)
{
    static constexpr const char *names[] = {"UC", "WC", "??", "??", "WT", "WP", "WB", "UC-"};
    return type < ARRAY_SIZE(names) ? names[type] : "??";
}

static void show_mtrrs(dp_lines &lines)
{
    const u32 count = get_var_mttrs_count();
    if (!count) {
        lines.add("MTRRs: not supported on this CPU");
        return;
    }

    lines.add("MTRRs (default type: %s):", mem_type_name(rdmsr(MSR_IA32_MTRR_DEF_TYPE)));

    for (u32 i = 0; i < count; i++) {
        const u64 physmask = rdmsr(msr_mtrr_physmask(i));
        // Registers not in use are skipped, but i still counts them, so the number in a row is
        // that of the register.
        if (!(physmask & MTRR_PHYSMASK_VALID))
            continue;

        const u64 physbase = rdmsr(msr_mtrr_physbase(i));
        const u64 base = align_down(physbase, PAGE_SIZE);
        const u64 mask = align_down(physmask, PAGE_SIZE);
        const u64 size = mask & -mask;

        // A mask with a hole in it describes many ranges, not one.
        if (mask + size == u64{1} << x86_cpu_features.phys_addr_bits)
            lines.add("%02d) 0x%llx %s [%8llu KB]", i, base, mem_type_name(physbase), size / KB);
        else
            lines.add("%02d) 0x%llx %s [%8s]", i, base, mem_type_name(physbase), "???");
    }
}

static void dp_show_sys_mmap()
{
    dp_lines lines;
    show_usage(lines);
    lines.skip();
    show_regions(lines);
    lines.skip();
    show_mtrrs(lines);
    lines.skip();
}

[[gnu::constructor]] static void dp_memmap_init()
{
    static dp_screen screen = {.index = 1, .label = "MemMap", .draw_func = dp_show_sys_mmap};
    dp_register_screen(&screen);
}

// What the PC's history adds to the memory map.

#include <zomek/common/arith.h>
#include <zomek/kernel/system_mmap.h>

// The ISA DMA controller has 24 address lines.
constexpr u64 ISA_DMA_LIMIT = 16 * MB;
constexpr u64 DMA_MEMORY_SIZE = 256 * KB;

void arch_add_initial_mem_regions()
{
    // Some firmware writes to the first 64 KB whatever its map says.
    append_mem_region({0, 64 * KB, MULTIBOOT_MEMORY_RESERVED, MEM_REGION_EXTRA_LOWMEM});

    // Whatever the loader's map leaves out of the first megabyte, such as video memory, must still
    // be in the linear map. The tag keeps the heaps off it.
    append_mem_region({0, 1 * MB, MULTIBOOT_MEMORY_AVAILABLE, MEM_REGION_EXTRA_LOWMEM});
}

bool arch_add_final_mem_regions()
{
    u64 wanted = DMA_MEMORY_SIZE;

    for (mem_region &r : all_mem_regions()) {
        if (!wanted || r.addr >= ISA_DMA_LIMIT)
            break;
        if (r.type != MULTIBOOT_MEMORY_AVAILABLE || r.extra)
            continue;

        const u64 len = min(min(r.len, wanted), ISA_DMA_LIMIT - r.addr);
        append_mem_region({r.addr, len, MULTIBOOT_MEMORY_AVAILABLE, MEM_REGION_EXTRA_DMA});
        r.addr += len;
        r.len -= len;
        wanted -= len;
    }
    return true;
}

// The physical memory map: what the boot loader reported, and what the kernel put there.
//
// Start-up builds it with interrupts disabled. From then on it is sorted, page-aligned, free of
// overlaps and read-only, so it needs no lock.

#pragma once

#include <zomek/kernel/multiboot.h>

#include <span>

enum : u32 {
    MEM_REGION_EXTRA_RAMDISK = 1 << 0, // a ramdisk, or the spare page after it
    MEM_REGION_EXTRA_KERNEL = 1 << 1,
    MEM_REGION_EXTRA_LOWMEM = 1 << 2,
    MEM_REGION_EXTRA_FRAMEBUFFER = 1 << 3,
    MEM_REGION_EXTRA_DMA = 1 << 4,
};

struct mem_region {
    u64 addr;
    u64 len;
    u32 type;  // MULTIBOOT_MEMORY_*; where regions overlap, the higher type wins
    u32 extra; // MEM_REGION_EXTRA_*

    constexpr u64 end() const { return addr + len; }
};

constexpr int MAX_MEM_REGIONS = 512;

extern mem_region mem_regions[MAX_MEM_REGIONS];
extern int mem_regions_count;

// Where available memory starts and ends.
extern u32 __mem_lower_kb;
extern u32 __mem_upper_kb;

inline std::span<mem_region> all_mem_regions()
{
    return {mem_regions, static_cast<size_t>(mem_regions_count)};
}

// Ramdisks and the framebuffer are added first; system_mmap_set() then completes the map.
void append_mem_region(mem_region r);
void system_mmap_add_ramdisk(ulong start_paddr, ulong end_paddr);
void system_mmap_set(const multiboot_info *mbi);

// The platform's own regions, before and after the boot loader's. True when the map was changed.
void arch_add_initial_mem_regions();
bool arch_add_final_mem_regions();

// Index 0 is the ramdisk with the lowest address. Either output may be null. Gives 0 or -1.
int system_mmap_get_ramdisk(int index, void **vaddr, size_t *size);

// True when the page after the ramdisk is free for it to grow into.
bool system_mmap_check_for_extra_ramdisk_region(const void *ramdisk_vaddr);

// The index of the region that holds the address, or -1.
int system_mmap_get_region_of(ulong paddr);

// Adds the part of the region below 896 MB to the linear map; false when there is no such part.
bool linear_map_mem_region(const mem_region *r, ulong *vbegin, ulong *vend);

// Moves onto the kernel's own page directory, once every region is in the linear map.
void finish_linear_map();

// Always four characters.
const char *mem_region_extra_to_str(u32 extra);

void dump_memory_map();

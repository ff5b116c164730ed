// Filling the physical memory map at start-up, and reading it afterwards.

#include "mem_regions.h"

#include <zomek/common/assert.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/symbols.h>

// Builds the table of physical memory regions and answers questions about it by linear search.
// system_mmap_set() appends entries from the architecture, the boot loader and the kernel's own
// ELF headers, which may overlap, and has fix_mem_regions() settle them before the bounds are
// read. A ramdisk comes in by its own call, as two regions: the image and a spare page. An index
// into the table holds only until the table is next changed or sorted.
u32 __mem_lower_kb;
u32 __mem_upper_kb;

void system_mmap_add_ramdisk(ulong start_paddr, ulong end_paddr)
{
    append_mem_region({start_paddr, end_paddr - start_paddr, MULTIBOOT_MEMORY_RESERVED,
                       MEM_REGION_EXTRA_RAMDISK});

    // Room to move the image's data up to a page boundary, should that be needed to map its files.
    append_mem_region({end_paddr, PAGE_SIZE, MULTIBOOT_MEMORY_AVAILABLE, MEM_REGION_EXTRA_RAMDISK});
    sort_mem_regions();
}

static void add_loader_regions(const multiboot_info *mbi)
{
    for (u32 offset = 0; offset < mbi->mmap_length;) {
        const auto *entry = pa_to_va<multiboot_mmap_entry>(mbi->mmap_addr + offset);
        append_mem_region({entry->addr, entry->len, entry->type, 0});
        // An entry's size field does not count itself: with a size of 20, the next entry starts 24
        // bytes on.
        offset += sizeof(entry->size) + entry->size;
    }
}

static void add_kernel_regions()
{
    const Elf32_Ehdr *header = kernel_elf_header();
    const auto *phdrs = reinterpret_cast<const Elf32_Phdr *>(reinterpret_cast<const u8 *>(header) +
                                                             header->e_phoff);

    // Loadable segments are what occupies memory, and p_memsz, unlike the size in the file, takes
    // in the zero-filled data at their end.
    for (const Elf32_Phdr &ph : std::span(phdrs, header->e_phnum))
        if (ph.p_type == PT_LOAD)
            append_mem_region(
                {ph.p_paddr, ph.p_memsz, MULTIBOOT_MEMORY_RESERVED, MEM_REGION_EXTRA_KERNEL});
}

static void find_bounds_of_available_memory()
{
    __mem_lower_kb = __mem_upper_kb = 0;

    for (const mem_region &r : all_mem_regions()) {
        if (r.type != MULTIBOOT_MEMORY_AVAILABLE)
            continue;
        // The table is sorted, so the first available region sets the lower bound and the last one
        // the upper. Holes between them are not subtracted. An upper bound of zero means that none
        // has been seen yet, as a region ends at least a page above zero.
        if (!__mem_upper_kb)
            __mem_lower_kb = r.addr / KB;
        __mem_upper_kb = min<u64>(r.end() / KB, UINT32_MAX);
    }
}

void system_mmap_set(const multiboot_info *mbi)
{
    arch_add_initial_mem_regions();
    add_loader_regions(mbi);
    add_kernel_regions();
    fix_mem_regions();
    find_bounds_of_available_memory();

    // These may overlap what is there, so the table is settled again. The bounds found above do
    // not take them into account.
    if (arch_add_final_mem_regions())
        fix_mem_regions();
    dump_memory_map();
}

int system_mmap_get_ramdisk(int index, void **vaddr, size_t *size)
{
    for (const mem_region &r : all_mem_regions()) {
        // The short circuit makes index count down only on regions that carry the ramdisk flag.
        if (!(r.extra & MEM_REGION_EXTRA_RAMDISK) || index-- != 0)
            continue;

        if (vaddr)
            *vaddr = pa_to_va(r.addr);
        if (size)
            *size = r.len;
        return 0;
    }
    return -1;
}

int system_mmap_get_region_of(ulong paddr)
{
    for (int i = 0; i < mem_regions_count; i++)
        if (mem_regions[i].addr <= paddr && paddr < mem_regions[i].end())
            return i;
    return -1;
}

// The spare page must directly follow the image in the sorted table. If a reserved region covered
// it, it lost that overlap, and the answer is false.
bool system_mmap_check_for_extra_ramdisk_region(const void *ramdisk_vaddr)
{
    const int ri = system_mmap_get_region_of(va_to_pa(ramdisk_vaddr));
    ASSERT(ri >= 0);

    return ri + 1 < mem_regions_count && mem_regions[ri + 1].type == MULTIBOOT_MEMORY_AVAILABLE &&
           mem_regions[ri + 1].extra == mem_regions[ri].extra;
}

const char *mem_region_extra_to_str(u32 extra)
{
    // By bit.
    static constexpr const char *tags[] = {"RDSK", "KRNL", "LMRS", "FBUF", "DMA "};

    // Zero has no lowest set bit: the count would be 32, too far to shift by below.
    if (!extra)
        return "    ";

    const u32 bit = std::countr_zero(extra);
    // An extra of 4 is bit 2 alone and gives "LMRS"; 5 has two bits set and gives "MIXD".
    return extra == 1u << bit && bit < ARRAY_SIZE(tags) ? tags[bit] : "MIXD";
}

void dump_memory_map()
{
    printk("System memory map from multiboot:\n");
    printk("\n");
    printk("           START                 END        (T, Extr)\n");

    for (int i = 0; i < mem_regions_count; i++) {
        const mem_region &r = mem_regions[i];
        printk("%02d) %#018llx - %#018llx (%d, %s) [%8llu KB]\n", i, r.addr, r.end() - 1, r.type,
               mem_region_extra_to_str(r.extra), r.len / KB);
    }
    printk("\n");
}

// The physical memory map, from what a loader reports to what the heaps are laid over.

#include <kernel/mm/mem_regions.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/symbols.h>

#include <gtest/gtest.h>
#include <host_printk.h>

#include <algorithm>
#include <random>

// Types are compared as numbers where regions overlap: ACPI outranks RESERVED, which outranks
// FREE.
constexpr u32 FREE = MULTIBOOT_MEMORY_AVAILABLE;
constexpr u32 RESERVED = MULTIBOOT_MEMORY_RESERVED;
constexpr u32 ACPI = MULTIBOOT_MEMORY_ACPI_RECLAIMABLE;
constexpr u32 RDSK = MEM_REGION_EXTRA_RAMDISK;
constexpr u32 KRNL = MEM_REGION_EXTRA_KERNEL;
constexpr u32 LMRS = MEM_REGION_EXTRA_LOWMEM;
constexpr u32 DMA = MEM_REGION_EXTRA_DMA;

// From `begin` up to `end`, in KB.
struct span_kb {
    u64 begin, end;
    u32 type, extra = 0;

    bool operator==(const span_kb &) const = default;

    friend std::ostream &operator<<(std::ostream &out, const span_kb &s)
    {
        return out << s.begin << ".." << s.end << " type " << s.type << " extra " << s.extra;
    }
};

using memory_map = std::vector<span_kb>;

static memory_map current_map()
{
    memory_map map;
    for (const mem_region &r : all_mem_regions())
        map.push_back({r.addr / KB, r.end() / KB, r.type, r.extra});
    return map;
}

static memory_map fixed(const memory_map &map)
{
    // The map is global, so regions from an earlier case are dropped first. The order of appending
    // matters, because the first of two equal types wins.
    mem_regions_count = 0;
    for (const span_kb &s : map)
        append_mem_region({s.begin * KB, (s.end - s.begin) * KB, s.type, s.extra});

    fix_mem_regions();
    return current_map();
}

TEST(MemoryMap, Fixing)
{
    // Starts round down and ends round up to 4 KB, so 5..9 becomes 4..12. In the case with the
    // partly reserved page, both regions grow to cover 636..640 and the higher type takes it. The
    // spare page of the ramdisk is free memory like its surroundings, but its tag keeps it from
    // being merged.
    const struct {
        const char *what;
        memory_map before, after;
    } cases[] = {
        {"grows to whole pages", {{5, 9, FREE}}, {{4, 12, FREE}}},
        {"merges equals that touch",
         {{8, 16, FREE}, {0, 8, FREE}, {16, 20, FREE}},
         {{0, 20, FREE}}},
        {"keeps different tags apart",
         {{0, 8, FREE}, {8, 16, FREE, DMA}},
         {{0, 8, FREE}, {8, 16, FREE, DMA}}},
        {"a higher type splits",
         {{0, 40, FREE, LMRS}, {8, 16, RESERVED}},
         {{0, 8, FREE, LMRS}, {8, 16, RESERVED}, {16, 40, FREE, LMRS}}},
        {"a lower type vanishes", {{0, 40, ACPI}, {8, 16, RESERVED}}, {{0, 40, ACPI}}},
        {"the first of equal types wins",
         {{0, 16, FREE, DMA}, {0, 40, FREE}},
         {{0, 16, FREE, DMA}, {16, 40, FREE}}},
        {"a ramdisk at the start of free memory keeps its spare page",
         {{0, 8, RESERVED, RDSK}, {8, 12, FREE, RDSK}, {0, 40, FREE}},
         {{0, 8, RESERVED, RDSK}, {8, 12, FREE, RDSK}, {12, 40, FREE}}},
        {"a page that is partly reserved is reserved",
         {{0, 639, FREE}, {639, 640, RESERVED}},
         {{0, 636, FREE}, {636, 640, RESERVED}}},
        {"an empty region splits nothing", {{0, 40, FREE}, {0, 0, ACPI}}, {{0, 40, FREE}}},
    };

    for (const auto &c : cases)
        EXPECT_EQ(fixed(c.before), c.after) << c.what;
}

TEST(MemoryMap, EveryPageGetsItsHighestType)
{
    constexpr u64 LIMIT = 256;
    std::mt19937 random(1);

    // Looks at the whole page that starts at `kb`, so a region that covers only part of it counts.
    // The result is 0 where there is no region.
    const auto type_at = [](const memory_map &map, u64 kb) {
        u32 type = 0;
        for (const span_kb &s : map)
            if (s.begin < kb + 4 && kb < s.end)
                type = max(type, s.type);
        return type;
    };

    for (int round = 0; round < 500; round++) {
        memory_map before(1 + random() % 12);
        for (span_kb &s : before) {
            // The start is stored first because the length depends on it. The length is at least 1
            // KB and never reaches past LIMIT: a start of 255 can only end at 256.
            s.begin = random() % LIMIT;
            s = {s.begin, s.begin + 1 + random() % (LIMIT - s.begin), u32(1 + random() % 5)};
        }

        const memory_map after = fixed(before);
        for (size_t i = 1; i < after.size(); i++)
            ASSERT_LE(after[i - 1].end, after[i].begin);
        // Pages without any region are compared too, so fixing may not invent memory in a gap.
        for (u64 kb = 0; kb < LIMIT; kb += 4)
            ASSERT_EQ(type_at(after, kb), type_at(before, kb));
    }
}

// An image of 600 KB, loaded at 1 MB.
const Elf32_Ehdr *kernel_elf_header()
{
    static const struct {
        // The program headers follow the file header directly.
        Elf32_Ehdr header = {.e_phoff = sizeof(header), .e_phnum = 2};
        // Only the first segment is to be loaded. If the second were counted as well, a kernel
        // region would turn up at 8 MB.
        Elf32_Phdr phdrs[2] = {{.p_type = PT_LOAD, .p_paddr = 1 * MB, .p_memsz = 600 * KB},
                               {.p_type = PT_INTERP, .p_paddr = 8 * MB, .p_memsz = KB}};
    } image;
    return &image.header;
}

static void boot_with(const memory_map &loader_map, ulong ramdisk_start, ulong ramdisk_end)
{
    // Entries may be longer than the fields that are known.
    struct long_entry {
        multiboot_mmap_entry known;
        u32 more;
    };

    std::vector<long_entry> entries;
    // In the multiboot format the size field does not count its own 4 bytes. A reader has to
    // advance by that size plus 4; stepping by the known fields alone would land inside the extra
    // one.
    for (const span_kb &s : loader_map)
        entries.push_back({{sizeof(long_entry) - 4, s.begin * KB, (s.end - s.begin) * KB, s.type}});

    const multiboot_info mbi = {.mmap_length = entries.size() * sizeof(long_entry),
                                .mmap_addr = va_to_pa(entries.data())};
    mem_regions_count = 0;
    system_mmap_add_ramdisk(ramdisk_start, ramdisk_end);
    // Comes last, because the finished map, ramdisk included, is expected right after it.
    system_mmap_set(&mbi);
}

TEST(MemoryMap, AnOrdinaryPC)
{
    // Spans are in KB, so this is the number of KB in a GB.
    constexpr u64 GB = 1024 * 1024;
    boot_with({{0, 639, FREE},
               {639, 640, RESERVED},
               {960, 1024, RESERVED},
               {1024, 3 * GB, FREE},
               {4 * GB, 5 * GB, FREE}},
              2048 * KB, 3001 * KB);

    // The first 64 KB are kept back and the next 256 KB go to DMA. The hole that the loader leaves
    // at 640..960 is filled in as low memory. The kernel's 600 KB end at 1624. The ramdisk ends at
    // 3001, which rounds up to 3004, and one spare page follows it.
    EXPECT_EQ(current_map(), (memory_map{{0, 64, RESERVED, LMRS},
                                         {64, 320, FREE, DMA},
                                         {320, 636, FREE},
                                         {636, 640, RESERVED},
                                         {640, 960, FREE, LMRS},
                                         {960, 1024, RESERVED},
                                         {1024, 1624, RESERVED, KRNL},
                                         {1624, 2048, FREE},
                                         {2048, 3004, RESERVED, RDSK},
                                         {3004, 3008, FREE, RDSK},
                                         {3008, 3 * GB, FREE},
                                         {4 * GB, 5 * GB, FREE}}));
    EXPECT_EQ(__mem_lower_kb, 64u);
    EXPECT_EQ(__mem_upper_kb, 5 * GB);
    // Regions are numbered from 0 in address order, so 6 is the kernel's. The next address lies in
    // the gap between 3 GB and 4 GB and belongs to none.
    EXPECT_EQ(system_mmap_get_region_of(1024 * KB), 6);
    EXPECT_EQ(system_mmap_get_region_of(0xFFFFF000), -1);
    EXPECT_NE(take_kernel_messages().find(
                  "01) 0x0000000000010000 - 0x000000000004ffff (1, DMA ) [     256 KB]\n"),
              std::string::npos);

    void *ramdisk;
    size_t size;
    EXPECT_EQ(system_mmap_get_ramdisk(0, &ramdisk, &size), 0);
    EXPECT_EQ(system_mmap_get_ramdisk(2, &ramdisk, &size), -1);
    EXPECT_EQ(va_to_pa(ramdisk), 2048 * KB);
    // 3004 - 2048 = 956: the size covers whole pages but not the spare one.
    EXPECT_EQ(size, 956 * KB);
    EXPECT_TRUE(system_mmap_check_for_extra_ramdisk_region(ramdisk));
}

TEST(MemoryMap, DmaMemoryIsGatheredFromSmallRegions)
{
    // Once the first 64 KB are kept back, only 8 KB of low memory is free. The other 248 KB needed
    // for DMA come from behind the kernel, 1624..1872. The ACPI page at 4096 touches the end of
    // the ramdisk and outranks a free spare page there.
    boot_with({{0, 72, FREE}, {72, 1024, RESERVED}, {1024, 4096, FREE}, {4096, 4100, ACPI}}, 3 * MB,
              4 * MB);

    memory_map dma = current_map();
    std::erase_if(dma, [](const span_kb &s) { return s.extra != DMA; });
    EXPECT_EQ(dma, (memory_map{{64, 72, FREE, DMA}, {1624, 1872, FREE, DMA}}));

    // The page after this ramdisk is the firmware's.
    EXPECT_FALSE(system_mmap_check_for_extra_ramdisk_region(pa_to_va(3 * MB)));
}

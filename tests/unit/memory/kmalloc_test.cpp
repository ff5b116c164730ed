// The allocator as the rest of the kernel sees it.

#include "machine.h"

#include <host_printk.h>

#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/kmalloc_accelerator.h>
#include <zomek/kernel/kmalloc_debug.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/preempt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

static kmalloc_small_heaps_stats small_heaps()
{
    debug_kmalloc_stats stats;
    debug_kmalloc_get_stats(&stats);
    return stats.small_heaps;
}

class Kmalloc : public testing::Test {
protected:
    // The small heap made at start-up has to be the only one left, and empty; a test that leaks a
    // block or keeps a small heap fails here.
    void TearDown() override
    {
        EXPECT_EQ(allocated_bytes(), allocated_before);
        EXPECT_EQ(small_heaps().tot_count, 1);
        EXPECT_EQ(small_heaps().not_full_count, 1);
        EXPECT_EQ(small_heaps().empty_count, 1);
    }

    const size_t allocated_before = allocated_bytes();
};

TEST_F(Kmalloc, HeapsCoverAvailableMemoryLargestFirst)
{
    std::vector<size_t> sizes;
    debug_kmalloc_heap_info info;
    for (int i = 0; debug_kmalloc_get_heap_info(i, &info); i++)
        sizes.push_back(info.size);

    // The 61 MB of RAM is split into powers of two, 32 + 16 + 8 + 4 + 1, and the DMA region is one
    // heap. That uses up both regions, so the 128 KB heap comes from elsewhere.
    EXPECT_EQ(sizes, (std::vector{32 * MB, 16 * MB, 8 * MB, 4 * MB, 1 * MB, DMA_SIZE, 128 * KB}));
}

TEST_F(Kmalloc, RandomBlocksAreAlignedAndNeverOverlap)
{
    // The map is sorted by address for the overlap checks, while `order` allows a random block to
    // be picked directly.
    std::map<u8 *, size_t> live;
    std::vector<u8 *> order;
    std::mt19937 random(1);

    const auto release_one = [&] {
        std::swap(order[random() % order.size()], order.back());
        kfree2(order.back(), random() % 2 ? live[order.back()] : 0);
        live.erase(order.back());
        order.pop_back();
    };

    for (int step = 0; step < 20000; step++) {
        // Phases of 2500 steps alternate between freeing 30% and 80% of the time, so the heaps
        // both grow and shrink.
        if (!live.empty() && random() % 10 < (step / 2500 % 2 ? 8u : 3u)) {
            release_one();
            continue;
        }

        // Sizes run from 1 byte to 64 KB, with small ones favoured. Steps divisible by 50 ask for
        // 2047 and 2048 bytes by turns.
        const size_t size = step % 50 ? 1 + random() % (4u << random() % 15) : 2047 + step / 50 % 2;
        u8 *block = kalloc_array<u8>(size);
        ASSERT_TRUE(block);
        // A block of 100 bytes, for example, must be aligned to 128.
        ASSERT_EQ(reinterpret_cast<ulong>(block) % std::bit_ceil(size), 0u);

        const auto [at, is_new] = live.emplace(block, size);
        ASSERT_TRUE(is_new);
        // Blocks already in the map do not overlap, so checking the two neighbours of the new one
        // is enough.
        ASSERT_TRUE(std::next(at) == live.end() || block + size <= std::next(at)->first);
        ASSERT_TRUE(at == live.begin() || std::prev(at)->first + std::prev(at)->second <= block);

        // The allocator's own records must not lie in the block either.
        block[0] = block[size - 1] = 0xFF;
        order.push_back(block);
    }

    // Small heaps must have been added during the run; TearDown() then checks that they were given
    // back.
    EXPECT_GT(small_heaps().peak_count, 2);
    while (!live.empty())
        release_one();
}

TEST_F(Kmalloc, DmaMemoryGoesToOthersOnlyWhenNothingElseIsLeft)
{
    size_t size = 64 * KB;
    void *buffer = general_kmalloc(&size, KMALLOC_FL_DMA);
    EXPECT_TRUE(is_dma_memory(buffer));
    kfree(buffer);

    std::vector<void *> blocks;
    while (void *block = kmalloc(size))
        blocks.push_back(block);

    EXPECT_EQ(std::ranges::count_if(blocks, is_dma_memory), 3);
    // The other heaps must be empty before the first DMA block is handed out.
    EXPECT_TRUE(std::all_of(blocks.end() - 3, blocks.end(), is_dma_memory));
    std::ranges::for_each(blocks, kfree);
}

TEST_F(Kmalloc, ImpossibleRequestsFailAndStrayFreesAreFatal)
{
    EXPECT_FALSE(kmalloc(SIZE_MAX));
    // The product wraps around to just 8 bytes, so without an overflow check this would succeed
    // with a far too small block.
    EXPECT_FALSE(kalloc_array<u64>(SIZE_MAX / 8 + 2));

    int stranger;
    EXPECT_DEATH(kfree(&stranger), "kfree: Heap not found");
}

TEST_F(Kmalloc, VmallocFallsBackOnSinglePages)
{
    const size_t size = 20 * MB + 1;

    void *big = vmalloc(size);
    // This is the address that the fake hi_vmem_reserve() returns, so the block did not come from
    // a heap.
    EXPECT_EQ(reinterpret_cast<ulong>(big), LINEAR_MAPPING_END);
    EXPECT_EQ(machine.hi_vmem_pages.size(), pages_for(size));
    vfree2(big, size);

    // Mapping now fails after 100 pages. vmalloc() has to unmap those and release the address
    // range, which the last two checks confirm. The limit is put back because all tests share
    // `machine`.
    machine.hi_vmem_page_limit = 100;
    EXPECT_FALSE(vmalloc(size));
    machine.hi_vmem_page_limit = SIZE_MAX;

    EXPECT_TRUE(machine.hi_vmem_pages.empty());
    EXPECT_EQ(machine.hi_vmem_reserved, 0u);
}

TEST_F(Kmalloc, AcceleratedElementsAreFreedOneByOne)
{
    for (size_t elem_size : {64, 4096}) {
        kmalloc_accelerator a;
        kmalloc_create_accelerator(&a, elem_size, 8);

        std::set<void *> elems;
        // 19 is no multiple of the 8 passed above, so the last batch is only partly used when the
        // accelerator goes. TearDown() fails if the rest is kept.
        for (int i = 0; i < 19; i++) {
            void *elem = kmalloc_accelerator_get_elem(&a);
            EXPECT_TRUE(elem && elems.insert(elem).second);
            EXPECT_EQ(reinterpret_cast<ulong>(elem) % elem_size, 0u);
        }

        // Elements already handed out outlive the accelerator and belong to the caller.
        kmalloc_destroy_accelerator(&a);
        for (void *elem : elems)
            kfree2(elem, elem_size);
    }
    EXPECT_DEATH(
        {
            kmalloc_accelerator a;
            kmalloc_create_accelerator(&a, 48, 8);
        },
        "elem_size");
    EXPECT_DEATH(
        {
            kmalloc_accelerator a;
            kmalloc_create_accelerator(&a, 64, 1024);
        },
        "SMALL_HEAP_SIZE");
}

// A record for each size: the array's own, 818 more, and the next size finds no room.
TEST_F(Kmalloc, HeavyStatsHoldARecordForEachSize)
{
    // Heavy stats are switched on only in the child process, so other tests are not affected. The
    // second round repeats known sizes and must add no records. Size 1 is replaced by 16 KB, the
    // array's own size, and "full" on stderr proves that all 819 were accepted before the failure.
    EXPECT_DEATH(
        {
            preempt_guard no_preempt;
            kmalloc_init_heavy_stats();
            fprintf(stderr, "%s", take_kernel_messages().c_str());
            for (int round = 0; round < 2; round++)
                for (size_t size = 1; size <= 819; size++)
                    kmalloc_account_alloc(size == 1 ? 16 * KB : size);
            fprintf(stderr, "full\n");
            kmalloc_account_alloc(820);
        },
        "heavy stats enabled \\(819 elems\\)\nfull\nkmalloc: No more space in alloc_arr");

    EXPECT_DEATH(debug_kmalloc_start_log(), "kmalloc debug logs funcs are NOT compiled in");
    EXPECT_DEATH(debug_kmalloc_stop_log(), "kmalloc debug logs funcs are NOT compiled in");
}

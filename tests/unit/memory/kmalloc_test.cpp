// The allocator as the rest of the kernel sees it.

#include "machine.h"

#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/kmalloc_debug.h>
#include <zomek/kernel/layout.h>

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

    EXPECT_EQ(sizes, (std::vector{32 * MB, 16 * MB, 8 * MB, 4 * MB, 1 * MB, DMA_SIZE, 128 * KB}));
}

TEST_F(Kmalloc, RandomBlocksAreAlignedAndNeverOverlap)
{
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
        if (!live.empty() && random() % 10 < (step / 2500 % 2 ? 8u : 3u)) {
            release_one();
            continue;
        }

        const size_t size = step % 50 ? 1 + random() % (4u << random() % 15) : 2047 + step / 50 % 2;
        u8 *block = kalloc_array<u8>(size);
        ASSERT_TRUE(block);
        ASSERT_EQ(reinterpret_cast<ulong>(block) % std::bit_ceil(size), 0u);

        const auto [at, is_new] = live.emplace(block, size);
        ASSERT_TRUE(is_new);
        ASSERT_TRUE(std::next(at) == live.end() || block + size <= std::next(at)->first);
        ASSERT_TRUE(at == live.begin() || std::prev(at)->first + std::prev(at)->second <= block);

        // The allocator's own records must not lie in the block either.
        block[0] = block[size - 1] = 0xFF;
        order.push_back(block);
    }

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
    EXPECT_TRUE(std::all_of(blocks.end() - 3, blocks.end(), is_dma_memory));
    std::ranges::for_each(blocks, kfree);
}

TEST_F(Kmalloc, ImpossibleRequestsFailAndStrayFreesAreFatal)
{
    EXPECT_FALSE(kmalloc(SIZE_MAX));
    EXPECT_FALSE(kalloc_array<u64>(SIZE_MAX / 8 + 2));

    int stranger;
    EXPECT_DEATH(kfree(&stranger), "kfree: Heap not found");
}

TEST_F(Kmalloc, VmallocFallsBackOnSinglePages)
{
    const size_t size = 20 * MB + 1;

    void *big = vmalloc(size);
    EXPECT_EQ(reinterpret_cast<ulong>(big), LINEAR_MAPPING_END);
    EXPECT_EQ(machine.hi_vmem_pages.size(), pages_for(size));
    vfree2(big, size);

    machine.hi_vmem_page_limit = 100;
    EXPECT_FALSE(vmalloc(size));
    machine.hi_vmem_page_limit = SIZE_MAX;

    EXPECT_TRUE(machine.hi_vmem_pages.empty());
    EXPECT_EQ(machine.hi_vmem_reserved, 0u);
}

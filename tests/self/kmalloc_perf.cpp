// What an allocation and its free cost, for mixed sizes and for each size alone.

#include "support.h"

#include <zomek/kernel/kmalloc.h>

constexpr u32 MAX_BLOCKS = 10'000;

// Allocates `count` blocks, the i-th of size_of(i) bytes, and then frees them.
template <typename SizeOf>
static void allocate_and_free(void **blocks, u32 count, SizeOf size_of)
{
    for (u32 i = 0; i < count; i++) {
        blocks[i] = kmalloc(size_of(i));
        if (!blocks[i])
            panic("We were unable to allocate %u bytes\n", size_of(i));
    }

    for (u32 i = 0; i < count; i++)
        kfree2(blocks[i], size_of(i));
}

static void print_iterations(u32 count)
{
    if (count >= 1'000'000)
        printk("[%2d%s iters] ", count / 1'000'000, "M");
    else if (count >= 1000)
        printk("[%2d%s iters] ", count / 1000, "K");
    else
        printk("[%2d%s iters] ", count, "");
}

static void time_mixed_sizes(void **blocks)
{
    constexpr u32 ROUNDS = 1000;
    const u32 count = random_values.size();
    const u64 start = rdtsc();

    for (u32 round = 0; round < ROUNDS; round++) {
        if (se_is_stop_requested())
            return;
        allocate_and_free(blocks, count, [](u32 i) { return random_values[i]; });
    }

    const u64 cycles = (rdtsc() - start) / (ROUNDS * count);
    print_iterations(ROUNDS * count);
    printk("Cycles per kmalloc(RANDOM) + kfree: %llu\n", cycles);
}

static void time_one_size(void **blocks, u32 size)
{
    const u32 count = size < 4 * KB ? MAX_BLOCKS : size <= 16 * KB ? 1000 : 100;
    const u64 start = rdtsc();

    allocate_and_free(blocks, count, [size](u32) { return size; });

    const u64 cycles = (rdtsc() - start) / count;
    print_iterations(count);
    printk("Cycles per kmalloc(%6u) + kfree: %llu\n", size, cycles);
}

SELF_TEST(kmalloc_perf, se_long)
{
    auto **blocks = kalloc_array<void *>(MAX_BLOCKS);
    if (!blocks)
        panic("We were unable to allocate %u bytes\n", u32{MAX_BLOCKS * sizeof(void *)});

    time_mixed_sizes(blocks);
    for (u32 size = 32; size <= 256 * KB && !se_is_stop_requested(); size *= 2)
        time_one_size(blocks, size);

    kfree_array(blocks, MAX_BLOCKS);
    se_end();
}

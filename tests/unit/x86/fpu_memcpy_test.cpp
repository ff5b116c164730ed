// The vector copies, as each generation of processor gets them.

#include <gtest/gtest.h>

#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/fpu_memcpy.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/symbols.h>

#include <array>
#include <numeric>

cpu_features x86_cpu_features;

// Only the patching uses these, and only a boot can test that.
bool kopt_no_fpu_memcpy;

const char *find_sym_at_addr(ulong, long *, u32 *)
{
    return nullptr;
}

constexpr u32 MAX_BLOCKS = 5;
constexpr u32 WORDS_PER_BLOCK = FPU_BLOCK_SIZE / sizeof(u32);

// Aligned because non-temporal vector stores fault on unaligned addresses. The block past
// MAX_BLOCKS is never asked for, so it must stay zero and shows a write that goes too far.
struct alignas(FPU_BLOCK_SIZE) buffer : std::array<u32, (MAX_BLOCKS + 1) * WORDS_PER_BLOCK> {};

TEST(FpuMemcpy, EveryVariantWritesExactlyItsBlocks)
{
    buffer source;
    // No two words are equal, so a block that is taken from or put in the wrong place shows.
    std::iota(source.begin(), source.end(), 1);

    for (int generation = 0; generation <= 4; generation++) {
        // Each generation keeps the features of those before it and adds one; generation 0 has
        // none.
        x86_cpu_features = {
            .can_use_sse = generation >= 1,
            .can_use_sse2 = generation >= 2,
            .can_use_sse4_1 = generation >= 3,
            .can_use_avx2 = generation >= 4,
        };

        // Starts at 0, where nothing at all may be written.
        for (u32 n = 0; n <= MAX_BLOCKS; n++) {
            SCOPED_TRACE(testing::Message() << "generation " << generation << ", blocks " << n);
            buffer copied{}, filled{};
            std::copy_n(source.begin(), n * WORDS_PER_BLOCK, copied.begin());
            // The four bytes differ, so a fill that repeats just one byte or half of the word
            // would not match.
            std::fill_n(filled.begin(), n * WORDS_PER_BLOCK, 0x00FF01FE);

            for (auto copy : {fpu_memcpy256, fpu_memcpy256_nt, fpu_memcpy256_nt_read}) {
                buffer dest{};
                copy(&dest, &source, n);
                EXPECT_EQ(dest, copied);
            }

            buffer dest{};
            fpu_memset256(&dest, 0x00FF01FE, n);
            EXPECT_EQ(dest, filled);
        }
    }
}

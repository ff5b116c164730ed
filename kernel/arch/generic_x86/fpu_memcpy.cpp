// Choosing among the vector copies: at each call for the bulk routines, and once, by patching code,
// for the single-block ones that the framebuffer's inner loops call.

#include "fpu_copy_list.h"

#include <zomek/common/assert.h>
#include <zomek/common/string.h>
#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/fpu_memcpy.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/symbols.h>

#include <span>

// Copies and fills memory in blocks with the best vector instructions that the can_use_ flags
// allow. Each kind of copy has a table, and best_of() takes its first usable row; without one, the
// bulk routines move plain 32-bit words and patching leaves the slot as it was. The vector paths
// use aligned loads and stores, and registers that may hold a task's state, so buffers must be
// aligned and callers must be inside an FPU section.
constexpr size_t WORDS_PER_BLOCK = FPU_BLOCK_SIZE / sizeof(u32);

using block_copy [[gnu::fastcall]] = void(void *dest, const void *src);

#define DECLARE_COPY(name, ...) block_copy fpu_cpy_single_##name;

extern "C" {
FPU_COPY_LIST(DECLARE_COPY)

[[gnu::fastcall]] void memcpy_single_256_failsafe(void *dest, const void *src)
{
    memcpy32(dest, src, WORDS_PER_BLOCK);
}
}

struct variant {
    bool cpu_features::*needs;
    block_copy *one_block;
    block_copy *two_blocks; // may be null
};

// The best first.
// clang-format off
static constexpr variant ordinary[] = {
    {&cpu_features::can_use_avx2,   fpu_cpy_single_256_avx2,           fpu_cpy_single_512_avx2},
    {&cpu_features::can_use_sse2,   fpu_cpy_single_256_sse2,           fpu_cpy_single_512_sse2},
    {&cpu_features::can_use_sse,    fpu_cpy_single_256_sse},
};

static constexpr variant nt_stores[] = {
    {&cpu_features::can_use_avx2,   fpu_cpy_single_256_nt_avx2,        fpu_cpy_single_512_nt_avx2},
    {&cpu_features::can_use_sse2,   fpu_cpy_single_256_nt_sse2,        fpu_cpy_single_512_nt_sse2},
    {&cpu_features::can_use_sse,    fpu_cpy_single_256_nt_sse},
};

// Streaming loads need SSE4.1, or AVX2 for the wide registers, so the last two rows load in the
// ordinary way.
static constexpr variant nt_loads[] = {
    {&cpu_features::can_use_avx2,   fpu_cpy_single_256_nt_read_avx2,   fpu_cpy_single_512_nt_read_avx2},
    {&cpu_features::can_use_sse4_1, fpu_cpy_single_256_nt_read_sse4_1, fpu_cpy_single_512_nt_read_sse4_1},
    {&cpu_features::can_use_sse2,   fpu_cpy_single_256_sse2,           fpu_cpy_single_512_sse2},
    {&cpu_features::can_use_sse,    fpu_cpy_single_256_sse},
};
// clang-format on

static const variant *best_of(std::span<const variant> variants)
{
    for (const variant &v : variants)
        if (x86_cpu_features.*v.needs)
            return &v;
    return nullptr;
}

static void copy_blocks(const variant *v, void *dest, const void *src, u32 n)
{
    if (!v) {
        memcpy32(dest, src, n * WORDS_PER_BLOCK);
        return;
    }

    auto *to = static_cast<u8 *>(dest);
    auto *from = static_cast<const u8 *>(src);
    u32 i = 0;

    // With n = 5, pairs are copied at 0 and 2, and the loop below takes block 4. The test is i + 1
    // < n because n - 1 would wrap around when n is 0.
    if (v->two_blocks)
        for (; i + 1 < n; i += 2)
            v->two_blocks(to + i * FPU_BLOCK_SIZE, from + i * FPU_BLOCK_SIZE);

    for (; i < n; i++)
        v->one_block(to + i * FPU_BLOCK_SIZE, from + i * FPU_BLOCK_SIZE);
}

void fpu_memcpy256(void *dest, const void *src, u32 n)
{
    copy_blocks(best_of(ordinary), dest, src, n);
}

void fpu_memcpy256_nt(void *dest, const void *src, u32 n)
{
    copy_blocks(best_of(nt_stores), dest, src, n);
}

void fpu_memcpy256_nt_read(void *dest, const void *src, u32 n)
{
    copy_blocks(best_of(nt_loads), dest, src, n);
}

void fpu_memset256(void *dest, u32 pattern, u32 n)
{
    // This check also keeps best_of() below from returning null: with SSE2 usable, a row of
    // nt_stores always matches.
    if (!x86_cpu_features.can_use_sse2) {
        memset32(dest, pattern, n * WORDS_PER_BLOCK);
        return;
    }

    // Aligned because the vector copies load it with instructions that fault on a misaligned
    // address.
    alignas(FPU_BLOCK_SIZE) u32 block[WORDS_PER_BLOCK];
    memset32(block, pattern, WORDS_PER_BLOCK);

    block_copy *copy = best_of(nt_stores)->one_block;
    for (u32 i = 0; i < n; i++)
        copy(static_cast<u8 *>(dest) + i * FPU_BLOCK_SIZE, block);
}

static void simple_hot_patch(block_copy *slot, const variant *v)
{
    if (!v)
        return;

    void *func = reinterpret_cast<void *>(v->one_block);
    u32 size;

    if (!find_sym_at_addr(reinterpret_cast<ulong>(func), nullptr, &size))
        panic("init_fpu_memcpy: failed to find the symbol at %p\n", func);
    // A longer function would overwrite whatever follows the slot.
    if (size > FPU_COPY_SLOT_SIZE)
        panic("init_fpu_memcpy: the source function at %p is too big!\n", func);

    // The bytes move without relocation, so a function copied here must not make relative jumps or
    // calls to anything outside itself.
    memcpy(reinterpret_cast<void *>(slot), func, size);
}

// Has to run after enable_cpu_features(): until then no can_use_ flag is set, so no row matches
// and neither slot is patched.
void init_fpu_memcpy()
{
    if (kopt_no_fpu_memcpy) {
        printk("INFO: fpu_memcpy is disabled (kopt_no_fpu_memcpy)\n");
        return;
    }

    simple_hot_patch(__asm_fpu_cpy_single_256_nt, best_of(nt_stores));
    simple_hot_patch(__asm_fpu_cpy_single_256_nt_read, best_of(nt_loads));
}

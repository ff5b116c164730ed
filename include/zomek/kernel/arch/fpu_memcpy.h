// Copies and fills in blocks of 32 bytes, by the widest instructions that the processor has.
// Call them inside an FPU section (fpu.h), with addresses aligned to the block size.

#pragma once

#include <zomek/common/types.h>

constexpr size_t FPU_BLOCK_SIZE = 32;

// `n` counts blocks.
void fpu_memcpy256(void *dest, const void *src, u32 n);
void fpu_memcpy256_nt(void *dest, const void *src, u32 n);      // stores bypass the cache
void fpu_memcpy256_nt_read(void *dest, const void *src, u32 n); // from write-combining memory
void fpu_memset256(void *dest, u32 pattern, u32 n);

// Two slots of code, which init_fpu_memcpy() overwrites with the best single-block copies.
extern "C" {
[[gnu::fastcall]] void __asm_fpu_cpy_single_256_nt(void *dest, const void *src);
[[gnu::fastcall]] void __asm_fpu_cpy_single_256_nt_read(void *dest, const void *src);
}

inline void fpu_cpy_single_256_nt(void *dest, const void *src)
{
    __asm_fpu_cpy_single_256_nt(dest, src);
}

inline void fpu_cpy_single_256_nt_read(void *dest, const void *src)
{
    __asm_fpu_cpy_single_256_nt_read(dest, src);
}

void init_fpu_memcpy();

// The copies of a single block, for assembly to define and C++ to declare. Each is named
// fpu_cpy_single_<name>, and takes the destination in ECX and the source in EDX.

#pragma once

// clang-format off
//        name                bytes  register  load       store
#define FPU_COPY_LIST(X)                                             \
        X(512_avx2,           64,    ymm,      vmovdqa,   vmovdqa)   \
        X(512_nt_avx2,        64,    ymm,      vmovdqa,   vmovntdq)  \
        X(512_nt_read_avx2,   64,    ymm,      vmovntdqa, vmovdqa)   \
        X(256_avx2,           32,    ymm,      vmovdqa,   vmovdqa)   \
        X(256_nt_avx2,        32,    ymm,      vmovdqa,   vmovntdq)  \
        X(256_nt_read_avx2,   32,    ymm,      vmovntdqa, vmovdqa)   \
        X(512_nt_read_sse4_1, 64,    xmm,      movntdqa,  movdqa)    \
        X(256_nt_read_sse4_1, 32,    xmm,      movntdqa,  movdqa)    \
        X(512_sse2,           64,    xmm,      movdqa,    movdqa)    \
        X(512_nt_sse2,        64,    xmm,      movdqa,    movntdq)   \
        X(256_sse2,           32,    xmm,      movdqa,    movdqa)    \
        X(256_nt_sse2,        32,    xmm,      movdqa,    movntdq)   \
        X(128_sse2,           16,    xmm,      movdqa,    movdqa)    \
        X(128_nt_sse2,        16,    xmm,      movdqa,    movntdq)   \
        X(256_sse,            32,    xmm,      movaps,    movaps)    \
        X(256_nt_sse,         32,    xmm,      movaps,    movntps)   \
        X(128_sse,            16,    xmm,      movaps,    movaps)    \
        X(128_nt_sse,         16,    xmm,      movaps,    movntps)
// clang-format on

// The room in each of the two slots that one of them is patched into.
#define FPU_COPY_SLOT_SIZE 128

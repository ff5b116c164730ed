// What the processor says it has, and which of that the kernel has switched on.

#pragma once

#include <zomek/common/types.h>

// CPUID leaf 1, from bit 0 up: F(name) for a feature, R(bit) for a reserved bit.
// clang-format off
#define CPUID_EDX1_BITS(F, R)                                                   \
    F(fpu)    F(vme)   F(de)   F(pse)   F(tsc)  F(msr)   F(pae)  F(mse)         \
    F(cx8)    F(apic)  R(10)   F(sep)   F(mtrr) F(pge)   F(mca)  F(cmov)        \
    F(pat)    F(pse36) F(psn)  F(clfsh) R(20)   F(ds)    F(acpi) F(mmx)         \
    F(fxsr)   F(sse)   F(sse2) F(ss)    F(htt)  F(tm)    F(ia64) F(pbe)

#define CPUID_ECX1_BITS(F, R)                                                   \
    F(sse3)         F(pclmulqdq) F(dtes64)  F(monitor)                          \
    F(ds_cpl)       F(vmx)       F(smx)     F(est)                              \
    F(tm2)          F(ssse3)     F(cnxt_id) F(sdbg)                             \
    F(fma)          F(cx16)      F(xtpr)    F(pdcm)                             \
    R(16)           F(pcid)      F(dca)     F(sse41)                            \
    F(sse42)        F(x2apic)    F(movbe)   F(popcnt)                           \
    F(tsc_deadline) F(aes)       F(xsave)   F(osxsave)                          \
    F(avx)          F(f16c)      F(rdrnd)   F(hypervisor)
// clang-format on

struct cpu_features {
    bool initialized;
    char vendor_id[13];
    u32 max_basic_cpuid_cmd;
    u32 max_ext_cpuid_cmd;

#define FEATURE(name) bool name;
#define RESERVED(bit) bool reserved##bit;
    struct {
        CPUID_EDX1_BITS(FEATURE, RESERVED)
    } edx1;
    struct {
        CPUID_ECX1_BITS(FEATURE, RESERVED)
    } ecx1;
#undef FEATURE
#undef RESERVED

    bool avx2; // together with BMI1 and BMI2
    bool invariant_tsc;
    u8 phys_addr_bits;
    u8 virt_addr_bits;

    // Reported, and enabled without a fault. A panic withdraws them.
    bool can_use_sse;
    bool can_use_sse2;
    bool can_use_sse4_1;
    bool can_use_avx;
    bool can_use_avx2;
};

extern cpu_features x86_cpu_features;

inline bool in_hypervisor()
{
    return x86_cpu_features.ecx1.hypervisor;
}

void get_cpu_features();

// Switches on SSE, AVX, the lazy FPU, the MTRRs and write-combining in the PAT.
void enable_cpu_features();

// Keeps the rest of a panic away from the vector registers.
void disable_fpu_features();

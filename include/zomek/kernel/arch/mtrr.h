// Memory types by physical range (the MTRRs) and by page (the PAT).

#pragma once

#include <zomek/common/types.h>

enum mem_type : u8 {
    MEM_TYPE_UC = 0, // uncacheable
    MEM_TYPE_WC = 1, // write-combining
    MEM_TYPE_WT = 4, // write-through
    MEM_TYPE_WP = 5, // write-protected
    MEM_TYPE_WB = 6, // write-back
    MEM_TYPE_UC_MINUS = 7,
};

constexpr u32 MSR_IA32_MTRRCAP = 0xFE;
constexpr u32 MSR_IA32_PAT = 0x277;
constexpr u32 MSR_IA32_MTRR_DEF_TYPE = 0x2FF;

constexpr u32 msr_mtrr_physbase(u32 num)
{
    return 0x200 + 2 * num;
}

constexpr u32 msr_mtrr_physmask(u32 num)
{
    return 0x201 + 2 * num;
}

constexpr u64 MTRR_DEF_TYPE_ENABLED = 1 << 11;
constexpr u64 MTRR_PHYSMASK_VALID = 1 << 11;

// The entry of the PAT that init_pat() makes write-combining.
constexpr u32 PAT_ENTRY_WC = 7;

void init_pat();
void enable_mtrr();

// The number of variable ranges; 0 on a processor without MTRRs.
u32 get_var_mttrs_count();

// The first variable range not in use, or -1.
int get_free_mtrr();

// The size is a power of two, and the address is aligned to it.
void set_mtrr(u32 num, u64 paddr, u32 pow2size, u8 type);
void reset_mtrr(u32 num);

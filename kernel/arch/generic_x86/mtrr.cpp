// The MTRRs and the PAT: the two ways in which the framebuffer becomes write-combining.

#include <zomek/common/assert.h>
#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/mtrr.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/printk.h>

// Makes memory write-combining in two ways: one PAT entry is reprogrammed, or a variable-range
// MTRR is given a physical range and a type. For the second, get_free_mtrr() finds a number and
// set_mtrr() fills it; until then the number is not reserved. reset_mtrr() gives it back by
// clearing the valid bit that get_free_mtrr() looks at. Both writers go through
// write_variable_range().
void init_pat()
{
    constexpr u32 shift = 8 * PAT_ENTRY_WC;

    wrmsr(MSR_IA32_PAT, (rdmsr(MSR_IA32_PAT) & ~(0xFFull << shift)) | u64(MEM_TYPE_WC) << shift);
    printk("CPU: PAT initialized\n");
}

void enable_mtrr()
{
    const u64 def_type = rdmsr(MSR_IA32_MTRR_DEF_TYPE);
    if (!(def_type & MTRR_DEF_TYPE_ENABLED))
        wrmsr(MSR_IA32_MTRR_DEF_TYPE, def_type | MTRR_DEF_TYPE_ENABLED);

    printk("CPU: MTRR enabled\n");
}

u32 get_var_mttrs_count()
{
    // Zero without MTRRs, so get_free_mtrr() then reads no mask register and returns -1.
    return x86_cpu_features.edx1.mtrr ? rdmsr(MSR_IA32_MTRRCAP) & 0xFF : 0;
}

int get_free_mtrr()
{
    for (u32 num = 0; num < get_var_mttrs_count(); num++)
        if (!(rdmsr(msr_mtrr_physmask(num)) & MTRR_PHYSMASK_VALID))
            return num;
    return -1;
}

static void flush_caches_and_tlb()
{
    write_back_and_invalidate_caches();
    write_cr3(read_cr3());
}

// The processor's manual prescribes these steps, so that nothing stays cached under the old type.
static void write_variable_range(u32 num, u64 physbase, u64 physmask)
{
    ASSERT(num < get_var_mttrs_count());
    irq_guard no_irqs;

    const ulong cr0 = read_cr0();
    const ulong cr4 = read_cr4();
    const u64 def_type = rdmsr(MSR_IA32_MTRR_DEF_TYPE);

    write_cr0((cr0 | CR0_CD) & ~CR0_NW);
    write_cr4(cr4 & ~CR4_PGE); // or global pages would survive the flush
    flush_caches_and_tlb();
    wrmsr(MSR_IA32_MTRR_DEF_TYPE, def_type & ~MTRR_DEF_TYPE_ENABLED);

    wrmsr(msr_mtrr_physbase(num), physbase);
    wrmsr(msr_mtrr_physmask(num), physmask);

    flush_caches_and_tlb();
    // The enable bit is set even if it was clear on entry, so writing a range also turns the MTRRs
    // on.
    wrmsr(MSR_IA32_MTRR_DEF_TYPE, def_type | MTRR_DEF_TYPE_ENABLED);
    write_cr0(cr0);
    write_cr4(cr4);
}

void set_mtrr(u32 num, u64 paddr, u32 pow2size, u8 type)
{
    ASSERT(pow2size > 0);
    ASSERT(roundup_next_power_of_2(pow2size) == pow2size);
    ASSERT(is_aligned(paddr, pow2size));
    ASSERT(x86_cpu_features.edx1.mtrr);

    // With 36 address bits, this is 0xFFFFFF000, and a size of 4 MB gives the mask 0xFFFC00000.
    // The size is widened before it is negated, or the mask would lose its bits above 31.
    const u64 address_bits = (1ull << x86_cpu_features.phys_addr_bits) - PAGE_SIZE;
    write_variable_range(num, page_round_down(paddr) | type,
                         (-u64(pow2size) & address_bits) | MTRR_PHYSMASK_VALID);
}

void reset_mtrr(u32 num)
{
    write_variable_range(num, 0, 0);
}

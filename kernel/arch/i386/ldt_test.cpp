// A local descriptor table at work, although no process has one: a data segment that it describes
// reads the word at the segment's base.

#include "descriptors.h"

#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/self_test.h>

constexpr u16 LDT_SELECTOR_BIT = 1 << 2; // the table indicator of a selector

SELF_TEST(ldt, se_short)
{
    static const u32 word = 0x600dcafe;
    alignas(8) static gdt_entry ldt[1];
    ldt[0] = make_gdt_entry(reinterpret_cast<ulong>(&word), sizeof(word) - 1,
                            GDT_ACCESS_PRESENT | GDT_ACCESS_CODE_OR_DATA, GDT_FLAG_32BIT);

    preempt_guard no_preempt;
    const int index = gdt_add_ldt_entry(reinterpret_cast<ulong>(ldt), sizeof(ldt));
    ASSERT(index > 0);

    u16 loaded;
    u32 read;
    {
        irq_guard no_irqs;
        load_ldt(index, 0);
        asm volatile("sldt %0" : "=r"(loaded));
        asm volatile("push %%fs; mov %1, %%fs; mov %%fs:0, %0; pop %%fs"
                     : "=r"(read)
                     : "r"(u32(gdt_selector(0) | LDT_SELECTOR_BIT)));
        load_ldt(0, 0);
    }
    gdt_clear_entry(index);

    ASSERT(loaded == gdt_selector(index));
    ASSERT(read == word);
    se_regular_end();
}

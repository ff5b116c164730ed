// The global descriptor table: four flat segments, two task-state segments, and the thread areas of
// all processes, for which it grows.

#include "descriptors.h"

#include <zomek/common/errno.h>
#include <zomek/common/string.h>
#include <zomek/kernel/arch/task_state.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/preempt.h>

#include <utility>

constexpr u32 GDT_INITIAL_SIZE = 8;
constexpr u32 GDT_MAX_SIZE = 8192; // a selector has 13 bits for the index

alignas(8) static gdt_entry initial_gdt_in_bss[GDT_INITIAL_SIZE];
static s32 initial_gdt_refcount_in_bss[GDT_INITIAL_SIZE];

static gdt_entry *gdt = initial_gdt_in_bss;
static s32 *gdt_refcount = initial_gdt_refcount_in_bss;
static u32 gdt_size = GDT_INITIAL_SIZE;

// Every entry below this one is taken, so that finding a free one costs the same however many
// processes hold thread areas.
static u32 taken_below = 1;

gdt_entry make_gdt_entry(u32 base, u32 limit, u8 access, u8 flags)
{
    ASSERT(limit <= GDT_LIMIT_MAX);
    ASSERT(flags <= 0xf);

    return {
        .limit_low = u16(limit),
        .base_low = u16(base),
        .base_middle = u8(base >> 16),
        .access = access,
        .limit_high = u8(limit >> 16),
        .flags = flags,
        .base_high = u8(base >> 24),
    };
}

static void write_entry(u32 n, gdt_entry e)
{
    irq_guard no_irqs;
    gdt[n] = e;
    if (!e.access)
        taken_below = min(taken_below, n);

    // Either may have cached the old descriptor. The way back to user mode reloads them.
    asm volatile("mov %0, %%fs; mov %0, %%gs" : : "r"(0) : "memory");
}

bool gdt_is_entry_free(u32 n)
{
    return n > 0 && n < gdt_size && !gdt[n].access;
}

void set_entry_num(u32 n, gdt_entry e)
{
    ASSERT(n < gdt_size);
    ASSERT(gdt_refcount[n] >= 0);

    write_entry(n, e);
    gdt_refcount[n]++;
}

void gdt_replace_entry(u32 n, gdt_entry e)
{
    ASSERT(n < gdt_size);
    ASSERT(gdt_refcount[n] > 0);

    write_entry(n, e);
}

gdt_entry gdt_entry_at(u32 n)
{
    ASSERT(n < gdt_size);
    ASSERT(gdt_refcount[n] > 0);

    return gdt[n];
}

void gdt_clear_entry(u32 n)
{
    ASSERT(n < gdt_size);
    ASSERT(gdt_refcount[n] > 0);

    if (--gdt_refcount[n] == 0)
        write_entry(n, {});
}

int gdt_add_entry(gdt_entry e)
{
    preempt_guard no_preempt;

    for (u32 n = max<u32>(taken_below, 1); n < gdt_size; n++) {
        if (gdt_is_entry_free(n)) {
            set_entry_num(n, e);
            taken_below = n + 1;
            return n;
        }
    }
    taken_below = gdt_size;
    return -1;
}

int gdt_add_ldt_entry(ulong base, u32 size)
{
    ASSERT(size > 0);
    return gdt_add_entry(
        make_gdt_entry(base, size - 1, GDT_ACCESS_PRESENT | DESC_TYPE_LDT, GDT_FLAG_32BIT));
}

static void load_gdt(const gdt_entry *entries, u32 entries_count)
{
    ASSERT(!are_interrupts_enabled());
    ASSERT(entries_count <= GDT_MAX_SIZE);

    const descriptor_table_pointer pointer = {u16(entries_count * sizeof(gdt_entry) - 1), entries};
    asm volatile("lgdt %0" : : "m"(pointer) : "memory");
}

void load_ldt(u32 index_in_gdt, u32 dpl)
{
    ASSERT(!are_interrupts_enabled());
    asm volatile("lldt %0" : : "r"(gdt_selector(index_in_gdt, dpl)) : "memory");
}

int gdt_expand()
{
    preempt_guard no_preempt;

    u32 size = 2 * gdt_size;
    if (size > GDT_MAX_SIZE)
        return -ENOMEM;

    auto *entries = kzalloc_array<gdt_entry>(size);
    auto *refcounts = kzalloc_array<s32>(size);
    const bool allocated = entries && refcounts;

    if (allocated) {
        memcpy(entries, gdt, gdt_size * sizeof(*gdt));
        memcpy(refcounts, gdt_refcount, gdt_size * sizeof(*gdt_refcount));

        irq_guard no_irqs;
        std::swap(gdt, entries);
        std::swap(gdt_refcount, refcounts);
        std::swap(gdt_size, size);
        load_gdt(gdt, gdt_size);
    }

    // What is left over is the old table, or the half of a new one.
    if (entries != initial_gdt_in_bss) {
        kfree_array(entries, size);
        kfree_array(refcounts, size);
    }
    return allocated ? 0 : -ENOMEM;
}

static void set_flat_segment(u16 selector, u8 access)
{
    access |= GDT_ACCESS_PRESENT | GDT_ACCESS_CODE_OR_DATA | GDT_ACCESS_RW;
    set_entry_num(
        selector / sizeof(gdt_entry),
        make_gdt_entry(0, GDT_LIMIT_MAX, access, GDT_FLAG_LIMIT_IN_PAGES | GDT_FLAG_32BIT));
}

void init_segmentation()
{
    set_flat_segment(X86_KERNEL_CODE_SEL, GDT_ACCESS_EXEC);
    set_flat_segment(X86_KERNEL_DATA_SEL, 0);
    set_flat_segment(X86_USER_CODE_SEL, GDT_ACCESS_RING3 | GDT_ACCESS_EXEC);
    set_flat_segment(X86_USER_DATA_SEL, GDT_ACCESS_RING3);
    load_gdt(gdt, gdt_size);

    // Reset leaves an LDT at address 0, where a program could write itself a call gate.
    load_ldt(0, 0);

    init_tss();
}

// The processor's descriptor tables. GDT entries are counted: one reference for each holder.

#pragma once

#include "entry.h"

// The access byte.
constexpr u8 GDT_ACCESS_RW = 1 << 1;
constexpr u8 GDT_ACCESS_CONTENTS_SHIFT = 2;
constexpr u8 GDT_ACCESS_EXEC = 1 << 3;
constexpr u8 GDT_ACCESS_CODE_OR_DATA = 1 << 4;
constexpr u8 GDT_ACCESS_RING3 = 3 << 5;
constexpr u8 GDT_ACCESS_PRESENT = 1 << 7;

// Its low bits, in a descriptor that is neither code nor data.
constexpr u8 DESC_TYPE_LDT = 0x2;
constexpr u8 DESC_TYPE_TASK_GATE = 0x5;
constexpr u8 DESC_TYPE_TSS = 0x9;
constexpr u8 DESC_TYPE_INTERRUPT_GATE = 0xE;

constexpr u8 GDT_FLAG_AVAILABLE = 1 << 0;
constexpr u8 GDT_FLAG_32BIT = 1 << 2;
constexpr u8 GDT_FLAG_LIMIT_IN_PAGES = 1 << 3;

constexpr u32 GDT_LIMIT_MAX = 0xFFFFF;

struct gdt_entry {
    u16 limit_low;
    u16 base_low;
    u8 base_middle;
    u8 access; // 0 in a free entry
    u8 limit_high : 4;
    u8 flags : 4;
    u8 base_high;
};

static_assert(sizeof(gdt_entry) == 8);

// The operand of LGDT and LIDT.
struct [[gnu::packed]] descriptor_table_pointer {
    u16 limit;
    const void *base;
};

constexpr u16 gdt_selector(u32 index, u32 dpl = 0)
{
    return index * sizeof(gdt_entry) | dpl;
}

gdt_entry make_gdt_entry(u32 base, u32 limit, u8 access, u8 flags);

// From here to gdt_clear_entry(), preemption is disabled.
bool gdt_is_entry_free(u32 n);
void set_entry_num(u32 n, gdt_entry e);     // takes a reference
void gdt_replace_entry(u32 n, gdt_entry e); // for all who hold it
gdt_entry gdt_entry_at(u32 n);
void gdt_clear_entry(u32 n); // drops a reference

// Takes the first free entry; -1 when the table is full.
int gdt_add_entry(gdt_entry e);

// Doubles the table; 0 or -ENOMEM.
[[nodiscard]] int gdt_expand();

// No process has a local descriptor table: modify_ldt is not a system call here, and the task
// switch never loads one. The table can still be described and loaded.
int gdt_add_ldt_entry(ulong base, u32 size); // as gdt_add_entry()
void load_ldt(u32 index_in_gdt, u32 dpl);

// Installs and loads the task-state segments. The GDT is loaded already.
void init_tss();

// The stack that the next entry from user mode gets.
void set_kernel_stack(ulong stack);

void idt_set_entry(u8 num, code_label *handler, u16 selector, u8 type_attr);

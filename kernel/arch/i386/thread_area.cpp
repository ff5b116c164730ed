// Thread areas: segments that a program defines, to reach its thread-local storage through GS.
// A process holds up to three GDT entries. A child gets copies of its parent's, in entries of its
// own, so that nothing one process does to its thread areas reaches another.

#include "descriptors.h"

#include <zomek/kernel/preempt.h>
#include <zomek/kernel/task.h>

#include <initializer_list>

struct user_desc {
    u32 entry_number;
    u32 base_addr;
    u32 limit;

    u32 seg_32bit : 1;
    u32 contents : 2;
    u32 read_exec_only : 1;
    u32 limit_in_pages : 1;
    u32 seg_not_present : 1;
    u32 useable : 1;
};

static_assert(sizeof(user_desc) == 16);

constexpr u32 ANY_ENTRY = -1;
constexpr u16 FREE_SLOT = 0;

// How a program says that it wants an entry no longer.
static bool is_empty(const user_desc &d)
{
    return !d.base_addr && !d.limit && d.read_exec_only && d.seg_not_present && !d.seg_32bit &&
           !d.contents && !d.limit_in_pages && !d.useable;
}

static gdt_entry to_gdt_entry(const user_desc &d)
{
    const u8 access =
        GDT_ACCESS_CODE_OR_DATA | GDT_ACCESS_RING3 | d.contents << GDT_ACCESS_CONTENTS_SHIFT |
        (d.seg_not_present ? 0 : GDT_ACCESS_PRESENT) | (d.read_exec_only ? 0 : GDT_ACCESS_RW);

    const u8 flags = (d.limit_in_pages ? GDT_FLAG_LIMIT_IN_PAGES : 0) |
                     (d.seg_32bit ? GDT_FLAG_32BIT : 0) | (d.useable ? GDT_FLAG_AVAILABLE : 0);

    return make_gdt_entry(d.base_addr, d.limit & GDT_LIMIT_MAX, access, flags);
}

static u16 *find_slot(u32 index)
{
    for (u16 &slot : get_curr_proc()->arch.gdt_entries)
        if (slot == index)
            return &slot;
    return nullptr;
}

static void release_slot(u16 *slot)
{
    gdt_clear_entry(*slot);
    *slot = FREE_SLOT;
}

// The first free entry, which the table grows for if it has to; -1 when it cannot.
static int take_entry(gdt_entry e)
{
    int index;
    while ((index = gdt_add_entry(e)) < 0)
        if (gdt_expand())
            return -1;
    return index;
}

static int allocate_thread_area(user_desc *d)
{
    if (is_empty(*d))
        return -EINVAL;

    u16 *slot = find_slot(FREE_SLOT);
    if (!slot)
        return -ESRCH;

    const int index = take_entry(to_gdt_entry(*d));
    if (index < 0)
        return -ESRCH;

    d->entry_number = *slot = index;
    return 0;
}

static int set_numbered_thread_area(const user_desc &d)
{
    const u32 index = d.entry_number;

    if (u16 *own = index == FREE_SLOT ? nullptr : find_slot(index)) {
        if (is_empty(d))
            release_slot(own);
        else
            gdt_replace_entry(index, to_gdt_entry(d));
        return 0;
    }

    if (!gdt_is_entry_free(index))
        return -EINVAL;
    if (is_empty(d))
        return 0;

    u16 *slot = find_slot(FREE_SLOT);
    if (!slot)
        return -ESRCH;

    set_entry_num(index, to_gdt_entry(d));
    *slot = index;
    return 0;
}

static int set_thread_area(user_desc *d)
{
    return d->entry_number == ANY_ENTRY ? allocate_thread_area(d) : set_numbered_thread_area(*d);
}

int sys_set_thread_area(user_ptr<user_desc> u_info)
{
    user_desc d;
    if (int rc = u_info.read(&d))
        return rc;

    // The record goes back with the entry's number in it, so a record that cannot be written
    // takes nothing. Once it has been, no other task can take its page away before the second.
    preempt_guard no_preempt;
    if (int rc = u_info.write(d))
        return rc;
    if (int rc = set_thread_area(&d))
        return rc;
    return u_info.write(d);
}

int sys_set_tid_address(user_ptr<int> tidptr)
{
    get_curr_proc()->tid_address = tidptr;
    return get_curr_tid();
}

bool arch_specific_new_proc_setup(process *pi, const process *parent)
{
    if (!parent)
        return true;

    pi->arch = parent->arch;
    pi->tid_address = nullptr;

    auto &slots = pi->arch.gdt_entries;
    for (u16 &slot : slots)
        slot = FREE_SLOT;

    for (size_t i = 0; i < ARRAY_SIZE(slots); i++) {
        const u16 original = parent->arch.gdt_entries[i];
        if (original == FREE_SLOT)
            continue;

        const int copy = take_entry(gdt_entry_at(original));
        if (copy < 0) {
            arch_specific_free_proc(pi);
            return false;
        }
        slots[i] = copy;
    }
    return true;
}

// A selector that names one of `from`'s thread areas comes to name `to`'s copy of it.
static void rename_selector(u32 &selector, const process *from, const process *to)
{
    constexpr u32 INDEX_SHIFT = 3, IN_LDT = 1 << 2, PRIVILEGE_LEVEL = 3;
    const u16 value = selector;

    for (size_t i = 0; i < ARRAY_SIZE(from->arch.gdt_entries); i++) {
        const u16 original = from->arch.gdt_entries[i];
        if (original != FREE_SLOT && !(value & IN_LDT) && value >> INDEX_SHIFT == original)
            selector = gdt_selector(to->arch.gdt_entries[i], value & PRIVILEGE_LEVEL);
    }
}

void rename_thread_area_selectors(regs_t *r, const process *from, const process *to)
{
    for (u32 *selector : {&r->gs, &r->fs, &r->es, &r->ds})
        rename_selector(*selector, from, to);

    // A record that sysenter made holds no code or stack selectors.
    if (!(r->custom_flags & REGS_FL_SYSENTER)) {
        rename_selector(r->cs, from, to);
        rename_selector(r->ss, from, to);
    }
}

void arch_specific_free_proc(process *pi)
{
    for (u16 &slot : pi->arch.gdt_entries)
        if (slot != FREE_SLOT)
            release_slot(&slot);
}

// The two task-state segments. The main one tells the processor where the kernel stack is. The
// other gives the double-fault handler a stack, since the usual cause is that there was none left.

#include "descriptors.h"

#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/panic_regs.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/task.h>

// Builds both segments, enters them in the GDT and keeps the main one's kernel stack address
// current. init_tss must run with interrupts off; it loads the main segment and puts the other
// behind a task gate. From then on set_kernel_stack updates the main one, and on a double fault
// the processor saves the interrupted registers there, where copy_main_tss_on_regs finds them.
constexpr u32 MSR_IA32_SYSENTER_ESP = 0x175;

struct tss_entry {
    u32 previous_task;
    u32 esp0, ss0, esp1, ss1, esp2, ss2;
    u32 cr3, eip, eflags;
    u32 eax, ecx, edx, ebx, esp, ebp, esi, edi;
    u32 es, cs, ss, ds, fs, gs;
    u32 ldt;
    u16 trap;
    u16 iomap_base;
};

// 25 fields of 4 bytes and two of 2 make the 104 bytes that the processor expects.
static_assert(sizeof(tss_entry) == 104);

// The processor requires that neither cross a page boundary.
alignas(128) static tss_entry main_tss;
alignas(128) static tss_entry double_fault_tss;

static int add_tss_entry(const tss_entry *tss)
{
    return gdt_add_entry(make_gdt_entry(address_of(tss), sizeof(*tss),
                                        GDT_ACCESS_PRESENT | DESC_TYPE_TSS, GDT_FLAG_32BIT));
}

static void load_tss(u32 index_in_gdt)
{
    ASSERT(!are_interrupts_enabled());
    asm volatile("ltr %0" : : "r"(gdt_selector(index_in_gdt)) : "memory");
}

static void register_double_fault_tss_entry()
{
    const ulong stack = address_of(kernel_initial_stack) + PAGE_SIZE - sizeof(ulong);

    // The processor loads its registers from here when it passes the task gate, so the handler
    // starts with interrupts off and on a stack that does not depend on the one that failed.
    double_fault_tss = {
        .esp0 = stack,
        .ss0 = X86_KERNEL_DATA_SEL,
        .cr3 = read_cr3(),
        .eip = address_of(double_fault_handler_asm),
        .eflags = EFLAGS_ALWAYS_ONE,
        .esp = stack,
        .es = X86_KERNEL_DATA_SEL,
        .cs = X86_KERNEL_CODE_SEL,
        .ss = X86_KERNEL_DATA_SEL,
        .ds = X86_KERNEL_DATA_SEL,
        .fs = X86_KERNEL_DATA_SEL,
        .gs = X86_KERNEL_DATA_SEL,
    };

    const int index = add_tss_entry(&double_fault_tss);
    if (index < 0)
        panic("Unable to add a GDT entry for the double fault TSS");

    // A task gate names a segment and no handler address, hence the null: execution starts at the
    // eip set above.
    idt_set_entry(FAULT_DOUBLE_FAULT, nullptr, gdt_selector(index),
                  GDT_ACCESS_PRESENT | DESC_TYPE_TASK_GATE);
}

void init_tss()
{
    main_tss.ss0 = X86_KERNEL_DATA_SEL;
    main_tss.iomap_base = sizeof(main_tss); // no room for a bitmap: every port is forbidden

    load_tss(add_tss_entry(&main_tss));
    register_double_fault_tss_entry();
}

void on_first_pdir_update()
{
    // init_tss stored the page directory in use at that time, and a double fault would still
    // switch to it if this were not refreshed.
    double_fault_tss.cr3 = read_cr3();
}

void set_kernel_stack(ulong stack)
{
    ASSERT(!are_interrupts_enabled());

    if (main_tss.esp0 == stack)
        return;

    main_tss.esp0 = stack;
    // sysenter takes its stack from this register and not from the segment, so the two have to
    // change together.
    if (x86_cpu_features.edx1.sep)
        wrmsr(MSR_IA32_SYSENTER_ESP, stack);
}

void double_fault_handler()
{
    __in_double_fault = true;
    panic("[Double fault] Kernel stack: %p", get_curr_task()->kernel_stack);
}

void copy_main_tss_on_regs(regs_t *r)
{
    // No code here writes these general registers: they stay zero until the processor leaves the
    // main task through the gate.
    const tss_entry &t = main_tss;

    // clang-format off
    *r = {
        .gs = t.gs, .fs = t.fs, .es = t.es, .ds = t.ds,
        .edi = t.edi, .esi = t.esi, .ebp = t.ebp, .esp = t.esp,
        .ebx = t.ebx, .edx = t.edx, .ecx = t.ecx, .eax = t.eax,
        .eip = t.eip, .cs = t.cs, .eflags = t.eflags, .useresp = t.esp, .ss = t.ss,
    };
    // clang-format on
}

// The interrupt descriptor table, and SYSENTER, the one way in that does not go through it.

#include "descriptors.h"
#include "faults.h"

#include <zomek/common/assert.h>
#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/pic.h>

// Fills the table through which the processor finds its entry points: for faults, for the
// interrupt controllers' lines and for the system call interrupt. The gates go into one static
// array that the processor reads in place, so those written after load_idt() need no second load.
// SYSENTER takes its code selector and address from MSRs instead.
constexpr u32 MSR_IA32_SYSENTER_CS = 0x174;
constexpr u32 MSR_IA32_SYSENTER_EIP = 0x176;

// Both disable interrupts. Only the second may be named by an INT instruction in user mode.
constexpr u8 KERNEL_GATE = GDT_ACCESS_PRESENT | DESC_TYPE_INTERRUPT_GATE;
constexpr u8 USER_GATE = KERNEL_GATE | GDT_ACCESS_RING3;

struct idt_entry {
    u16 offset_low;
    u16 selector;
    u8 zero;
    u8 type_attr;
    u16 offset_high;
};

static_assert(sizeof(idt_entry) == 8);

alignas(8) static idt_entry idt[256];

void idt_set_entry(u8 num, code_label *handler, u16 selector, u8 type_attr)
{
    const ulong offset = address_of(handler);
    // A handler at 0xC0101234 is stored as 0x1234 and 0xC010.
    idt[num] = {u16(offset), selector, 0, type_attr, u16(offset >> 16)};
}

static void load_idt()
{
    // The limit is the offset of the last byte: 256 entries of 8 bytes give 2047.
    const descriptor_table_pointer pointer = {sizeof(idt) - 1, idt};
    asm volatile("lidt %0" : : "m"(pointer) : "memory");
}

void init_cpu_exception_handling()
{
    // INT3 obeys the gate's privilege level, so with a kernel gate a breakpoint in user mode would
    // arrive as a general protection fault.
    for (int n = 0; n < FAULTS_COUNT; n++)
        idt_set_entry(n, fault_entry_points[n], X86_KERNEL_CODE_SEL,
                      n == FAULT_BREAKPOINT ? USER_GATE : KERNEL_GATE);

    load_idt();
    install_basic_fault_handlers();
}

void init_irq_handling()
{
    ASSERT(!are_interrupts_enabled());
    init_pic_8259(IRQ_BASE_VECTOR, IRQ_BASE_VECTOR + PIC_LINES);

    for (int irq = 0; irq < IRQ_COUNT; irq++) {
        idt_set_entry(IRQ_BASE_VECTOR + irq, irq_entry_points[irq], X86_KERNEL_CODE_SEL,
                      KERNEL_GATE);
        irq_set_mask(irq);
    }
    irq_clear_mask(X86_PC_CASCADE_IRQ);
}

void init_syscall_interfaces()
{
    idt_set_entry(SYSCALL_SOFT_INTERRUPT, syscall_int80_entry, X86_KERNEL_CODE_SEL, USER_GATE);

    if (x86_cpu_features.edx1.sep) {
        wrmsr(MSR_IA32_SYSENTER_CS, X86_KERNEL_CODE_SEL);
        wrmsr(MSR_IA32_SYSENTER_EIP, address_of(sysenter_entry));
    }
}

// Exceptions and the accounting common to every entry into the kernel. Device interrupts are in
// irq.h.

#pragma once

#include <zomek/common/atomic.h>
#include <zomek/kernel/arch/regs.h>

enum : int {
    FAULT_DIVISION_BY_ZERO = 0,
    FAULT_DEBUG = 1,
    FAULT_BREAKPOINT = 3,
    FAULT_OVERFLOW = 4,
    FAULT_OUT_OF_BOUNDS = 5,
    FAULT_INVALID_OPCODE = 6,
    FAULT_NO_COPROC = 7,
    FAULT_DOUBLE_FAULT = 8,
    FAULT_BAD_TSS = 10,
    FAULT_SEG_NOT_PRESENT = 11,
    FAULT_STACK_FAULT = 12,
    FAULT_GENERAL_PROTECTION = 13,
    FAULT_PAGE_FAULT = 14,
    FAULT_COPROC_FAULT = 16,
    FAULT_ALIGNMENT_CHECK = 17,
    FAULT_SIMD = 19,
    FAULTS_COUNT = 32,
};

constexpr int IRQ_BASE_VECTOR = 0x20;
constexpr int SYSCALL_SOFT_INTERRUPT = 0x80;

// The error code of a page fault.
constexpr u32 PAGE_FAULT_FL_PRESENT = 1 << 0;
constexpr u32 PAGE_FAULT_FL_RW = 1 << 1;
constexpr u32 PAGE_FAULT_FL_US = 1 << 2;

extern const char *const x86_exception_names[FAULTS_COUNT];

constexpr bool is_fault(int int_num)
{
    return int_num >= 0 && int_num < FAULTS_COUNT;
}

// Runs with preemption disabled, and with interrupts as the faulting code had them. A signal that
// it sends to a task that faulted in user mode is delivered on the way out.
using fault_handler = void (*)(regs_t *r);

void init_cpu_exception_handling();
void set_fault_handler(int fault_num, fault_handler handler);

// Opens int 0x80 and sysenter to user programs. Both lead to handle_syscall().
void init_syscall_interfaces();

// How many interrupt handlers are running, one inside the other.
extern int __in_irq_count;

inline bool in_irq()
{
    return atomic_load(&__in_irq_count) > 0;
}

// Each panics if it is not so, except during a panic.
void check_not_in_irq_handler();
void check_in_irq_handler();

// The stack of vectors being handled. Interrupts are disabled for all of these.
void push_nested_interrupt(int int_num);
void pop_nested_interrupt();
bool in_nested_irq_num(int irq); // whether that line's handler was itself interrupted
void DEBUG_check_not_same_interrupt_nested(int int_num);

// For a task that leaves in the middle of a system call. The task switch calls it.
void nested_interrupts_drop_top_syscall();

void panic_dump_nested_interrupts();

// The sixteen interrupt lines and their handlers. A line is unmasked while it has a handler.

#pragma once

#include <zomek/common/list.h>
#include <zomek/kernel/interrupts.h>

constexpr int IRQ_COUNT = 16;

enum : u8 {
    X86_PC_TIMER_IRQ = 0,
    X86_PC_KEYBOARD_IRQ = 1,
    X86_PC_CASCADE_IRQ = 2,
    X86_PC_COM2_COM4_IRQ = 3,
    X86_PC_COM1_COM3_IRQ = 4,
};

enum : int {
    IRQ_NOT_HANDLED = 0, // the line's next handler is asked
    IRQ_HANDLED = 1,
};

// A handler runs with interrupts enabled and preemption disabled, and may not sleep. Its line is
// masked meanwhile, unless it is the timer's. It may uninstall itself.
struct irq_handler_node {
    list_node node;
    int (*handler)(void *context);
    void *context;
};

// Changed with interrupts disabled.
extern list irq_handlers_lists[IRQ_COUNT];
extern u32 unhandled_irq_count[IRQ_COUNT];
extern u32 spur_irq_count;

void init_irq_handling();

void irq_install_handler(u8 irq, irq_handler_node *n);
void irq_uninstall_handler(u8 irq, irq_handler_node *n);

void irq_set_mask(int irq); // leaves the cascade line alone
void irq_clear_mask(int irq);
bool irq_is_masked(int irq);

// Serves one interrupt, with interrupts and preemption disabled on entry and on return.
void arch_irq_handling(regs_t *r);

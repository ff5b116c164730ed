// The handlers of each interrupt line, and the order of masking and acknowledging around them.

#include <zomek/kernel/arch/pic.h>
#include <zomek/kernel/irq.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/preempt.h>

#define LINE(n) empty_list(irq_handlers_lists[n])

constinit list irq_handlers_lists[IRQ_COUNT] = {
    LINE(0), LINE(1), LINE(2),  LINE(3),  LINE(4),  LINE(5),  LINE(6),  LINE(7),
    LINE(8), LINE(9), LINE(10), LINE(11), LINE(12), LINE(13), LINE(14), LINE(15),
};

u32 unhandled_irq_count[IRQ_COUNT];
u32 spur_irq_count;

void irq_install_handler(u8 irq, irq_handler_node *n)
{
    ASSERT(irq < IRQ_COUNT);
    irq_guard no_irqs;

    list_add_tail(&irq_handlers_lists[irq], &n->node);
    irq_clear_mask(irq);
}

void irq_uninstall_handler(u8 irq, irq_handler_node *n)
{
    ASSERT(irq < IRQ_COUNT);
    irq_guard no_irqs;

    list_remove(&n->node);
    if (list_is_empty(&irq_handlers_lists[irq]))
        irq_set_mask(irq);
}

static bool run_handlers(int irq)
{
    for (irq_handler_node &n : list_of<&irq_handler_node::node>(irq_handlers_lists[irq]))
        if (n.handler(n.context) != IRQ_NOT_HANDLED)
            return true;
    return false;
}

void arch_irq_handling(regs_t *r)
{
    ASSERT(!are_interrupts_enabled());
    ASSERT(!is_preemption_enabled());

    const int irq = r->int_num - IRQ_BASE_VECTOR;
    if (pic_is_spur_irq(irq)) {
        spur_irq_count++;
        return;
    }

    // The early EOI lets every other line in. The timer may even interrupt its own handlers, so
    // that a slow one loses no tick.
    const bool mask_line = irq != X86_PC_TIMER_IRQ;

    push_nested_interrupt(r->int_num);
    if (mask_line)
        pic_mask_and_send_eoi(irq);
    else
        pic_send_eoi(irq);

    enable_interrupts_forced();
    const bool handled = run_handlers(irq);
    disable_interrupts_forced();

    if (!handled)
        unhandled_irq_count[irq]++;

    if (mask_line && !list_is_empty(&irq_handlers_lists[irq]))
        irq_clear_mask(irq);
    pop_nested_interrupt();
}

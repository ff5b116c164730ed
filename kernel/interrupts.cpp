// The stack of vectors being handled. It describes the running task: empty in user mode and in a
// kernel thread, with the system-call vector at the bottom during a call.

#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/irq.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/snprintk.h>

// Keeps a stack of vector numbers, pushed on entry to a handler and popped on the way out, and
// answers questions about what the current handler interrupted. The checks panic when the context
// is not the expected one, but the two IRQ-context checks stay silent during a panic, so that they
// cannot set off another.
constexpr int MAX_NESTED_INTERRUPTS = 32;

int __in_irq_count;

static int nested_interrupts[MAX_NESTED_INTERRUPTS];
static int nested_interrupts_count;

void check_not_in_irq_handler()
{
    if (in_irq() && !in_panic())
        panic("NOT expected to be in an IRQ handler");
}

void check_in_irq_handler()
{
    if (!in_irq() && !in_panic())
        panic("Expected TO BE in an IRQ handler (but we're NOT)");
}

void push_nested_interrupt(int int_num)
{
    ASSERT(nested_interrupts_count < MAX_NESTED_INTERRUPTS);
    ASSERT(nested_interrupts_count >= 0);

    nested_interrupts[nested_interrupts_count++] = int_num;
}

void pop_nested_interrupt()
{
    nested_interrupts_count--;
    ASSERT(nested_interrupts_count >= 0);
}

static bool is_among_first(int count, int int_num)
{
    for (int i = 0; i < count; i++)
        if (nested_interrupts[i] == int_num)
            return true;
    return false;
}

bool in_nested_irq_num(int irq)
{
    ASSERT(!are_interrupts_enabled());
    // The top entry is the vector being handled now, so it is left out. With an empty stack the
    // count is -1 and the answer is false.
    return is_among_first(nested_interrupts_count - 1, IRQ_BASE_VECTOR + irq);
}

// Searches the whole stack, top included, so it has to run before int_num is pushed; afterwards it
// would find the vector's own entry.
void DEBUG_check_not_same_interrupt_nested(int int_num)
{
    // Only the timer's line stays unmasked while its handlers run.
    if (int_num != IRQ_BASE_VECTOR + X86_PC_TIMER_IRQ &&
        is_among_first(nested_interrupts_count, int_num))
        panic("Same interrupt (%i) twice in nested_interrupts[]", int_num);
}

void nested_interrupts_drop_top_syscall()
{
    // An empty stack is accepted. Otherwise the system call must be the sole entry, with no
    // interrupt still above it.
    if (nested_interrupts_count == 0)
        return;

    ASSERT(nested_interrupts_count == 1);
    ASSERT(nested_interrupts[0] == SYSCALL_SOFT_INTERRUPT);
    pop_nested_interrupt();
}

void panic_dump_nested_interrupts()
{
    ASSERT(in_panic());
    ASSERT(kopt_panic_kb || !are_interrupts_enabled());

    char vectors[MAX_NESTED_INTERRUPTS * sizeof("128")] = "";
    size_t len = 0;

    // Goes from the top down, so the vector entered last is printed first.
    for (int i = nested_interrupts_count - 1; i >= 0; i--)
        len += snprintk(vectors + len, sizeof(vectors) - len, "%i ", nested_interrupts[i]);

    printk("Interrupts: [ %s]\n", vectors);
}

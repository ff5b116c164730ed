// The action ring. A task queues its action and then runs whatever is queued. If another task is
// doing that already, it waits for it, so a queued write never outlives its writer's bytes.

#include <zomek/kernel/term_aux.h>

#include <zomek/kernel/arch/interrupt_flag.h>
#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/panic.h>

void init_term_rb_data(term_rb_data *d)
{
    kmutex_init(&d->lock);
    safe_ringbuf_init(&d->rb, ARRAY_SIZE(d->actions_buf), sizeof(term_action), d->actions_buf);
}

void dispose_term_rb_data(term_rb_data *d)
{
    safe_ringbuf_destory(&d->rb);
    kmutex_destroy(&d->lock);
}

static bool push_action(term_rb_data *d, const term_action &a)
{
    preempt_guard no_preempt;
    bool was_empty;
    return safe_ringbuf_write_elem(&d->rb, &a, &was_empty);
}

static bool pop_action(term_rb_data *d, term_action *a)
{
    preempt_guard no_preempt;
    return safe_ringbuf_read_elem(&d->rb, a);
}

static void drain_ring(term *t, term_rb_data *d, term_executor exec)
{
    for (term_action a; pop_action(d, &a);)
        exec(t, a);
}

static void run_queued_actions(term *t, term_rb_data *d, term_executor exec)
{
    // A caller that cannot sleep goes ahead in the middle of the lock holder's action. It cannot
    // be preempted either, so what it takes from the ring is done before any writer returns.
    if (!is_preemption_enabled())
        return drain_ring(t, d, exec);

    kmutex_guard guard(&d->lock);
    drain_ring(t, d, exec);
}

void term_execute_or_enqueue_action(term *t, term_rb_data *d, const term_action &a,
                                    term_executor exec)
{
    // These callers must not be made to do the work of others, so they jump the queue. Among them
    // is the output filter, whose replies are echoed to the terminal that it is running for.
    if (in_panic() || in_irq() || !are_interrupts_enabled())
        return exec(t, a);

    while (!push_action(d, a))
        run_queued_actions(t, d, exec);
    run_queued_actions(t, d, exec);
}

// The timer interrupt, and the wake-up timers that it counts down.

#include "internal.h"

#include <zomek/kernel/hw_timer.h>
#include <zomek/kernel/irq.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/sched.h>

// Everything here is guarded by disabling interrupts.
static u64 __ticks;
u64 __time_ns;
u32 __tick_duration;
s32 __tick_adj_val;
u32 __tick_adj_ticks_rem;
u32 slow_timer_irq_handler_count;

// The tasks whose timers are armed, in the order of arming.
static constinit list timer_wakeup_list = empty_list(timer_wakeup_list);

u64 get_ticks()
{
    irq_guard no_irqs;
    return __ticks;
}

u32 ticks_until(u64 deadline)
{
    const u64 now = get_ticks();
    return now < deadline ? min<u64>(deadline - now, UINT32_MAX) : 0;
}

static void disarm(task *ti)
{
    ti->ticks_before_wake_up = 0;
    list_remove(&ti->wakeup_timer_node);
    list_node_init(&ti->wakeup_timer_node);
}

void task_set_wakeup_timer(task *ti, u32 ticks)
{
    ASSERT(ticks > 0);
    irq_guard no_irqs;

    if (ti->ticks_before_wake_up) {
        ASSERT(list_is_node_in_list(&ti->wakeup_timer_node));
    } else {
        ASSERT(!list_is_node_in_list(&ti->wakeup_timer_node));
        list_add_tail(&timer_wakeup_list, &ti->wakeup_timer_node);
    }
    ti->ticks_before_wake_up = ticks;
}

void task_update_wakeup_timer_if_any(task *ti, u32 new_ticks)
{
    ASSERT(new_ticks > 0);
    irq_guard no_irqs;

    if (ti->ticks_before_wake_up)
        task_set_wakeup_timer(ti, new_ticks);
}

u32 task_cancel_wakeup_timer(task *ti)
{
    irq_guard no_irqs;
    const u32 ticks_left = ti->ticks_before_wake_up;

    if (ticks_left) {
        ti->timer_ready = false;
        disarm(ti);
    }
    return ticks_left;
}

static void tick_all_timers()
{
    irq_guard no_irqs;

    for (task &ti : list_of<&task::wakeup_timer_node>(timer_wakeup_list)) {
        ASSERT(ti.ticks_before_wake_up > 0);
        if (--ti.ticks_before_wake_up > 0)
            continue;

        disarm(&ti);
        ti.timer_ready = true;
        if (task_wake_if_sleeping(&ti))
            sched_set_need_resched();
    }
}

// False for a tick that interrupted the handling of the one before, and is dropped.
static bool count_tick()
{
    irq_guard no_irqs;

    if (in_nested_irq_num(X86_PC_TIMER_IRQ)) {
        slow_timer_irq_handler_count++;
        return false;
    }

    __ticks++;
    __time_ns += __tick_duration;
    if (__tick_adj_ticks_rem > 0) {
        __tick_adj_ticks_rem--;
        __time_ns += __tick_adj_val;
    }
    return true;
}

tick_reading read_tick()
{
    ASSERT(!are_interrupts_enabled());
    const hw_timer_position pos = hw_timer_read_position();

    u32 adjusted = __tick_adj_ticks_rem;
    const auto next_length = [&] { return __tick_duration + (adjusted ? __tick_adj_val : 0); };

    tick_reading r = {.ticks = __ticks, .tick_ns = __time_ns, .length_ns = 0, .pos = pos};
    if (pos.tick_pending) {
        r.ticks++;
        r.tick_ns += next_length();
        adjusted -= adjusted > 0;
    }
    r.length_ns = next_length();
    return r;
}

static int timer_irq_handler(void *)
{
    ASSERT(are_interrupts_enabled());

    if (count_tick()) {
        sched_account_ticks();
        tick_all_timers();
    }
    return IRQ_HANDLED;
}

void init_timer()
{
    static irq_handler_node timer = {.node = {}, .handler = timer_irq_handler, .context = nullptr};

    __tick_duration = hw_timer_setup(NS_PER_TICK);
    printk("*** Init the kernel timer\n");

    // Its handler goes first, because ours ends the chain.
    start_delay_calibration();
    irq_install_handler(X86_PC_TIMER_IRQ, &timer);
}

void kernel_sleep(u64 ticks)
{
    if (in_panic())
        return;

    check_not_in_irq_handler();
    ASSERT(are_interrupts_enabled());

    if (ticks == 0) {
        kernel_yield();
        return;
    }

    // A timer holds 32 bits, so the longest sleeps are made of several.
    preempt_guard no_preempt;
    while (ticks > 0) {
        const u32 part = min<u64>(ticks, UINT32_MAX);
        if (sleep_on_interruptible({}, part) != -ETIME)
            return;
        ticks -= part;
    }
}

void kernel_sleep_ms(u64 ms)
{
    kernel_sleep(max<u64>(ms / MS_PER_TICK, 1));
}

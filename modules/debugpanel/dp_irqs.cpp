// The IRQs screen: interrupts that went wrong, and the lines that are open.

#include <zomek/kernel/irq.h>
#include <zomek/kernel/snprintk.h>
#include <zomek/kernel/timer.h>

#include "dp.h"

// Prints the interrupt counters and the open lines, read afresh on each redraw.
// dp_show_irq_stats() hands its dp_lines to show_unhandled(), so the table continues on the next
// free row; its heading waits for the first nonzero count and is left out if there is none.
static void show_unhandled(dp_lines &lines)
{
    bool titled = false;

    for (u32 irq = 0; irq < ARRAY_SIZE(unhandled_irq_count); irq++) {
        if (!unhandled_irq_count[irq])
            continue;

        if (!titled) {
            lines.skip();
            lines.add("Unhandled IRQs count table");
            titled = true;
        }
        lines.add("   IRQ #%3u: %3u unhandled", irq, unhandled_irq_count[irq]);
    }
}

static void dp_show_irq_stats()
{
    dp_lines lines;
    lines.add("Kernel IRQ-related counters");
    lines.add("   Slow timer irq handler counter: %u", slow_timer_irq_handler_count);

    // Past the first second the whole seconds are at least 1, so the rate never divides by zero.
    if (const u64 ticks = get_ticks(); ticks > TIMER_HZ)
        lines.add("   Spurious IRQ count: %u (%u/sec)", spur_irq_count,
                  spur_irq_count / u32(ticks / TIMER_HZ));
    else
        lines.add("   Spurious IRQ count: %u", spur_irq_count);

    show_unhandled(lines);

    // Five bytes per IRQ hold up to four characters and a NUL. With only IRQs 0 and 1 open, the
    // text is "#0 #1 " and len ends at 6.
    char unmasked[IRQ_COUNT * sizeof("#15 ")] = "";
    for (int irq = 0, len = 0; irq < IRQ_COUNT; irq++)
        if (!irq_is_masked(irq))
            len += snprintk(&unmasked[len], sizeof(unmasked) - len, "#%u ", irq);

    lines.skip();
    lines.add("Unmasked IRQs: %s", unmasked);
    lines.skip();
}

[[gnu::constructor]] static void dp_irqs_init()
{
    static dp_screen screen = {.index = 4, .label = "IRQs", .draw_func = dp_show_irq_stats};
    dp_register_screen(&screen);
}

// The 8254 interval timer, whose channel 0 makes the tick.

#include <zomek/common/assert.h>
#include <zomek/kernel/arch/interrupt_flag.h>
#include <zomek/kernel/arch/pic.h>
#include <zomek/kernel/arch/ports.h>
#include <zomek/kernel/hw_timer.h>
#include <zomek/kernel/irq.h>

constexpr u32 PIT_FREQUENCY = 1'193'182;
constexpr u16 PIT_CHANNEL0_PORT = 0x40;
constexpr u16 PIT_COMMAND_PORT = 0x43;
constexpr u8 PIT_CHANNEL0_RATE_GENERATOR = 0x34; // the divisor follows, low byte first
constexpr u8 PIT_CHANNEL0_LATCH = 0x00;          // the count follows, low byte first

constexpr u32 NS_PER_SECOND = 1'000'000'000;

s32 __bogo_loops;

// Input periods in a tick; 0 until the timer is set up.
static u32 divisor;

u32 hw_timer_setup(u32 interval)
{
    const u32 hz = NS_PER_SECOND / interval;
    ASSERT(hz >= 18 && hz <= 1000);

    divisor = PIT_FREQUENCY / hz;
    const u64 actual_interval = u64(NS_PER_SECOND) * divisor / PIT_FREQUENCY;
    ASSERT(actual_interval < UINT32_MAX);

    outb(PIT_COMMAND_PORT, PIT_CHANNEL0_RATE_GENERATOR);
    outb(PIT_CHANNEL0_PORT, divisor & 0xFF);
    outb(PIT_CHANNEL0_PORT, divisor >> 8);
    return actual_interval;
}

hw_timer_position hw_timer_read_position()
{
    ASSERT(!are_interrupts_enabled());
    if (!divisor)
        return {};

    // Asked first, so that a tick that ends after the question is seen in the count.
    const bool pending = pic_is_requested(X86_PC_TIMER_IRQ);

    // In this mode the count runs from the divisor down to 1, and the tick ends as it reloads.
    outb(PIT_COMMAND_PORT, PIT_CHANNEL0_LATCH);
    const u8 low = inb(PIT_CHANNEL0_PORT);
    const u32 count = low | inb(PIT_CHANNEL0_PORT) << 8;

    return {
        .steps = count && count <= divisor ? divisor - count : 0,
        .steps_per_tick = divisor,
        .tick_pending = pending,
    };
}

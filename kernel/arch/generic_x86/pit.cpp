// The 8254 interval timer, whose channel 0 makes the tick.

#include <zomek/common/assert.h>
#include <zomek/kernel/arch/ports.h>
#include <zomek/kernel/hw_timer.h>

constexpr u32 PIT_FREQUENCY = 1'193'182;
constexpr u16 PIT_CHANNEL0_PORT = 0x40;
constexpr u16 PIT_COMMAND_PORT = 0x43;
constexpr u8 PIT_CHANNEL0_RATE_GENERATOR = 0x34; // the divisor follows, low byte first

constexpr u32 NS_PER_SECOND = 1'000'000'000;

s32 __bogo_loops;

u32 hw_timer_setup(u32 interval)
{
    const u32 hz = NS_PER_SECOND / interval;
    ASSERT(hz >= 18 && hz <= 1000);

    const u32 divisor = PIT_FREQUENCY / hz;
    const u64 actual_interval = u64(NS_PER_SECOND) * divisor / PIT_FREQUENCY;
    ASSERT(actual_interval < UINT32_MAX);

    outb(PIT_COMMAND_PORT, PIT_CHANNEL0_RATE_GENERATOR);
    outb(PIT_CHANNEL0_PORT, divisor & 0xFF);
    outb(PIT_CHANNEL0_PORT, divisor >> 8);
    return actual_interval;
}

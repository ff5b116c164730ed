// What an emulator's CMOS and interrupt controllers never do: odd clock formats, an update in the
// middle of a reading, spurious interrupts.

#include <gtest/gtest.h>

#include <zomek/common/datetime.h>
#include <zomek/kernel/arch/ports.h>
#include <zomek/kernel/hw_timer.h>
#include <zomek/kernel/irq.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/timer.h>

#include <functional>
#include <map>
#include <vector>

using port_writes = std::vector<std::pair<int, int>>;

constexpr u16 MASTER = 0x20, SLAVE = 0xA0, CMOS_INDEX = 0x70, CMOS_DATA = 0x71;
constexpr u8 READ_IN_SERVICE = 0x0B, EOI = 0x60;

static struct {
    std::map<u16, u8> last_written;
    port_writes writes;
    // All bits set means that every line is really being served, so by default no interrupt passes
    // for spurious.
    u8 in_service = 0xFF;
    std::function<u8(u8 reg)> cmos;
} chips;

u8 inb(u16 port)
{
    // The index written last selects the register. A test must set cmos before the clock is read,
    // as calling an empty std::function throws.
    if (port == CMOS_DATA)
        return chips.cmos(chips.last_written[CMOS_INDEX]);
    return port == MASTER || port == SLAVE ? chips.in_service : chips.last_written[port];
}

void outb(u16 port, u8 value)
{
    chips.last_written[port] = value;
    chips.writes.emplace_back(port, value);
}

void delay_us(u32) {}
void push_nested_interrupt(int) {}
void pop_nested_interrupt() {}

class Chips : public testing::Test {
    // Resets the chips alone. The kernel's own counters, such as spur_irq_count, run on from one
    // test to the next.
    void SetUp() override { chips = {}; }
};

TEST_F(Chips, TimerGivesTheIntervalThatItsDivisorAllows)
{
    // At the timer's 1193182 Hz, 4 ms would be 4772.7 ticks. The divisor is whole, and 4772 ticks
    // last 3999389 ns. The low byte, 164, goes out before the high byte, 18.
    EXPECT_EQ(hw_timer_setup(4'000'000), 3'999'389u);
    EXPECT_EQ(chips.writes, (port_writes{{0x43, 0x34}, {0x40, 4772 % 256}, {0x40, 4772 / 256}}));
}

TEST_F(Chips, ClockUnderstandsEveryFormat)
{
    // In register 0x0B, bit 1 means 24 hours and bit 2 binary. PM is a flag on top of the hour,
    // even in BCD: 0x81 is 1 PM, or 13. Hour 12 is the odd one, 0 without PM and 12 with it. Years
    // turn at 70: 69 is 2069, but 70 is 1970.
    constexpr u8 BCD12 = 0, BCD24 = 2, BINARY12 = 4, BINARY24 = 6, PM = 0x80;
    const struct {
        u8 format, raw_hour, raw_year;
        int hour, year;
    } cases[] = {
        {BCD24, 0x23, 0x69, 23, 2069},      {BCD24, 0x00, 0x70, 0, 1970},
        {BCD12, 0x12, 0x00, 0, 2000},       {BCD12, 0x12 | PM, 0x99, 12, 1999},
        {BCD12, 0x01 | PM, 0x26, 13, 2026}, {BINARY12, 11 | PM, 26, 23, 2026},
        {BINARY24, 17, 99, 17, 1999},
    };

    for (const auto &c : cases) {
        std::map<u8, u8> regs = {{0x04, c.raw_hour}, {0x09, c.raw_year}, {0x0B, c.format}};
        chips.cmos = [&](u8 reg) { return regs[reg]; };

        const datetime d = hw_read_clock_cmos();
        EXPECT_EQ(d.hour, c.hour);
        EXPECT_EQ(d.year, c.year);
    }
}

TEST_F(Chips, ClockIsNotTornByAnUpdate)
{
    // Moves the update along by one read at a time, so that it falls between different registers
    // of a reading.
    for (int reads_before_update = 1; reads_before_update < 20; reads_before_update++) {
        std::map<u8, u8> before = {{0x00, 59}, {0x02, 59}, {0x04, 6}, {0x0B, 6}};
        // Registers that are not listed read as 0, so the clock goes from 6:59:59 to 7:00:00. A
        // mixture such as 6:00:00 or 7:59:59 matches neither accepted value.
        std::map<u8, u8> after = {{0x04, 7}, {0x0B, 6}};
        int reads = 0;
        chips.cmos = [&](u8 reg) { return (reads++ < reads_before_update ? before : after)[reg]; };

        const datetime d = hw_read_clock_cmos();
        const int time = d.hour * 10000 + d.min * 100 + d.sec;
        EXPECT_TRUE(time == 65959 || time == 70000) << time;
    }
}

static void raise_irq(int irq)
{
    // arch_irq_handling() is entered with interrupts off, yet the handlers check that they run
    // with interrupts on.
    irq_guard no_irqs;
    preempt_guard no_preempt;

    regs_t r = {.int_num = IRQ_BASE_VECTOR + irq};
    chips.writes.clear();
    arch_irq_handling(&r);
}

struct device : irq_handler_node {
    device(int irq, int answer) : irq_handler_node{{}, handle, this}, irq(irq), answer(answer) {}

    static int handle(void *context)
    {
        auto *self = static_cast<device *>(context);
        EXPECT_TRUE(are_interrupts_enabled());
        // A line is masked while its handler runs, which keeps it from coming in again. The
        // timer's line is the exception.
        EXPECT_EQ(irq_is_masked(self->irq), self->irq != X86_PC_TIMER_IRQ);

        self->calls++;
        return self->answer;
    }

    int irq, answer, calls = 0;
};

TEST_F(Chips, HandlersShareALineUntilOneClaimsIt)
{
    // One line of each sort: 0 is the timer, 7 is the master's line that can be spurious, and 12
    // is on the slave.
    for (int irq : {0, 7, 12}) {
        device idle(irq, IRQ_NOT_HANDLED), busy(irq, IRQ_HANDLED), last(irq, IRQ_NOT_HANDLED);
        for (device *d : {&idle, &busy, &last})
            irq_install_handler(irq, d);

        raise_irq(irq);
        EXPECT_EQ(std::tuple(idle.calls, busy.calls, last.calls), std::tuple(1, 1, 0));
        EXPECT_EQ(unhandled_irq_count[irq], 0u);
        // For 12 the master is told of the cascade line, as that is where it saw the interrupt.
        EXPECT_EQ(chips.last_written[MASTER], EOI | (irq < 8 ? irq : X86_PC_CASCADE_IRQ));

        irq_uninstall_handler(irq, &busy);
        raise_irq(irq);
        EXPECT_EQ(last.calls, 1);
        EXPECT_EQ(unhandled_irq_count[irq], 1u);

        irq_uninstall_handler(irq, &idle);
        EXPECT_FALSE(irq_is_masked(irq));
        irq_uninstall_handler(irq, &last);
        EXPECT_TRUE(irq_is_masked(irq));
    }

    // Masking the cascade line would silence the whole slave, so the request has to be ignored.
    irq_set_mask(X86_PC_CASCADE_IRQ);
    EXPECT_FALSE(irq_is_masked(X86_PC_CASCADE_IRQ));
}

TEST_F(Chips, OnlyTheMasterHearsOfASpuriousInterruptOnTheSlave)
{
    // With nothing in service, interrupts 7 and 15 are spurious. The first gets no EOI at all. For
    // the second the master still needs one, because the cascade interrupt was real to it.
    chips.in_service = 0;

    raise_irq(7);
    EXPECT_EQ(chips.writes, (port_writes{{MASTER, READ_IN_SERVICE}}));
    raise_irq(15);
    EXPECT_EQ(chips.writes,
              (port_writes{{SLAVE, READ_IN_SERVICE}, {MASTER, EOI | X86_PC_CASCADE_IRQ}}));
    EXPECT_EQ(spur_irq_count, 2u);
}

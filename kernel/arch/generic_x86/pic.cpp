// The 8259 interrupt controllers: a master for lines 0-7, and on its line 2 a slave for 8-15.

#include <zomek/kernel/arch/pic.h>

#include <zomek/common/assert.h>
#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/ports.h>
#include <zomek/kernel/irq.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/timer.h>

struct pic {
    u16 command_port;
    u16 data_port; // after initialisation, the mask
};

constexpr pic master = {0x20, 0x21};
constexpr pic slave = {0xA0, 0xA1};

constexpr u8 ICW1_INIT = 0x11; // edge-triggered, cascaded, ICW4 follows
constexpr u8 ICW4_8086 = 0x01;
constexpr u8 OCW2_SPECIFIC_EOI = 0x60;
constexpr u8 OCW3_READ_REQUESTS = 0x0A;
constexpr u8 OCW3_READ_IN_SERVICE = 0x0B;

// A controller reports a request that vanished on its last line.
constexpr int SPURIOUS_LINE = 7;

static pic pic_of(int irq)
{
    ASSERT(irq >= 0 && irq < IRQ_COUNT);
    return irq < PIC_LINES ? master : slave;
}

static u8 bit_of(int irq)
{
    return 1 << irq % PIC_LINES;
}

// The original chips are slower than the bus.
static void pic_io_wait()
{
    if (!in_hypervisor())
        delay_us(2);
}

static void write_slowly(u16 port, u8 value)
{
    outb(port, value);
    pic_io_wait();
}

static void init_controller(pic p, u8 first_vector, u8 cascade)
{
    write_slowly(p.command_port, ICW1_INIT);
    write_slowly(p.data_port, first_vector);
    write_slowly(p.data_port, cascade);
    write_slowly(p.data_port, ICW4_8086);
}

void init_pic_8259(u8 master_vector, u8 slave_vector)
{
    ASSERT(!are_interrupts_enabled());

    write_slowly(master.data_port, 0xFF);
    write_slowly(slave.data_port, 0xFF);

    // The master is told the slave's line as a bit, the slave as a number.
    init_controller(master, master_vector, bit_of(X86_PC_CASCADE_IRQ));
    init_controller(slave, slave_vector, X86_PC_CASCADE_IRQ);

    for (int i = 0; i < 50; i++)
        pic_io_wait();
}

void irq_set_mask(int irq)
{
    if (irq == X86_PC_CASCADE_IRQ)
        return;

    const u16 port = pic_of(irq).data_port;
    irq_guard no_irqs;
    outb(port, inb(port) | bit_of(irq));
}

void irq_clear_mask(int irq)
{
    const u16 port = pic_of(irq).data_port;
    irq_guard no_irqs;
    outb(port, inb(port) & ~bit_of(irq));
}

bool irq_is_masked(int irq)
{
    return inb(pic_of(irq).data_port) & bit_of(irq);
}

void pic_send_eoi(int irq)
{
    outb(pic_of(irq).command_port, OCW2_SPECIFIC_EOI | irq % PIC_LINES);

    if (irq >= PIC_LINES)
        pic_send_eoi(X86_PC_CASCADE_IRQ);
}

void pic_mask_and_send_eoi(int irq)
{
    irq_set_mask(irq);
    pic_send_eoi(irq);
}

bool pic_is_requested(int irq)
{
    const u16 port = pic_of(irq).command_port;
    outb(port, OCW3_READ_REQUESTS);
    return inb(port) & bit_of(irq);
}

bool pic_is_spur_irq(int irq)
{
    if (irq % PIC_LINES != SPURIOUS_LINE)
        return false;

    const u16 port = pic_of(irq).command_port;
    outb(port, OCW3_READ_IN_SERVICE);
    if (inb(port) & bit_of(irq))
        return false;

    // To the master, the slave's request was real.
    if (irq >= PIC_LINES)
        pic_send_eoi(X86_PC_CASCADE_IRQ);
    return true;
}

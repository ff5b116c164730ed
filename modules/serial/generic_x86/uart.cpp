// The 16550 UART, polled.

#include <zomek/modules/serial.h>

#include <zomek/kernel/arch/ports.h>

// Offsets from the port. While LCR_DLAB is set, the first two hold the baud-rate divisor.
enum uart_register : u16 {
    UART_DATA = 0,
    UART_INT_ENABLE = 1,
    UART_FIFO_CONTROL = 2,
    UART_LINE_CONTROL = 3,
    UART_MODEM_CONTROL = 4,
    UART_LINE_STATUS = 5,

    UART_DIVISOR_LOW = 0,
    UART_DIVISOR_HIGH = 1,
};

constexpr u8 IER_DATA_RECEIVED = 1 << 0;

constexpr u8 FCR_ENABLE = 1 << 0;
constexpr u8 FCR_CLEAR_BOTH = 3 << 1;
constexpr u8 FCR_TRIGGER_AT_14 = 3 << 6;

constexpr u8 LCR_8N1 = 3;
constexpr u8 LCR_DLAB = 1 << 7;

constexpr u8 MCR_DTR = 1 << 0;
constexpr u8 MCR_RTS = 1 << 1;
constexpr u8 MCR_OUT2 = 1 << 3; // on a PC, connects the UART to its interrupt line

constexpr u8 LSR_DATA_READY = 1 << 0;
constexpr u8 LSR_CAN_TRANSMIT = 1 << 5;
constexpr u8 LSR_NO_UART = 0xff; // what an empty bus reads as: for ever ready, both ways

// The rate is 115200 divided by this, so 12 would give 9600.
constexpr u16 DIVISOR_115200_BAUD = 1;

static void uart_set_dlab(u16 port, bool on)
{
    const u8 lcr = inb(port + UART_LINE_CONTROL);
    outb(port + UART_LINE_CONTROL, on ? lcr | LCR_DLAB : lcr & ~LCR_DLAB);
}

void init_serial_port(u16 port)
{
    // Must precede the setting of DLAB, which turns this same offset into the high half of the
    // divisor.
    outb(port + UART_INT_ENABLE, 0);

    uart_set_dlab(port, true);
    outb(port + UART_DIVISOR_LOW, DIVISOR_115200_BAUD & 0xff);
    outb(port + UART_DIVISOR_HIGH, DIVISOR_115200_BAUD >> 8);
    // Until this is cleared, the write to UART_INT_ENABLE at the end would change the divisor
    // instead.
    uart_set_dlab(port, false);

    outb(port + UART_LINE_CONTROL, LCR_8N1);
    outb(port + UART_FIFO_CONTROL, FCR_ENABLE | FCR_CLEAR_BOTH | FCR_TRIGGER_AT_14);
    outb(port + UART_MODEM_CONTROL, MCR_DTR | MCR_RTS | MCR_OUT2);
    outb(port + UART_INT_ENABLE, IER_DATA_RECEIVED);
}

void early_init_serial_ports()
{
    for (u16 port : com_ports)
        init_serial_port(port);
}

bool serial_port_exists(u16 port)
{
    return inb(port + UART_LINE_STATUS) != LSR_NO_UART;
}

bool serial_read_ready(u16 port)
{
    const u8 status = inb(port + UART_LINE_STATUS);
    // Without the first test, an absent port would seem to hold data without end, since 0xff has
    // the ready bit set.
    return status != LSR_NO_UART && (status & LSR_DATA_READY);
}

u8 serial_read(u16 port)
{
    // There is no timeout, and on an absent port the condition never turns true, so the port must
    // exist.
    while (!serial_read_ready(port)) {
    }
    return inb(port + UART_DATA);
}

bool serial_write_ready(u16 port)
{
    // An absent port counts as ready here, unlike in serial_read_ready(): 0xff has bit 5 set, so
    // serial_write() to it returns at once and the byte is lost.
    return inb(port + UART_LINE_STATUS) & LSR_CAN_TRANSMIT;
}

void serial_write(u16 port, u8 byte)
{
    while (!serial_write_ready(port)) {
    }
    outb(port + UART_DATA, byte);
}

// The calendar clock in the CMOS.

#include <zomek/common/datetime.h>
#include <zomek/common/string.h>
#include <zomek/kernel/arch/ports.h>
#include <zomek/kernel/hw_timer.h>
#include <zomek/kernel/irq_guard.h>

#include <initializer_list>

// Reads the date and time through two I/O ports, one that selects a register and one that passes
// its value. hw_read_clock_cmos() waits out an update in progress, repeats the reading until two
// in a row agree, and only then converts it to binary, 24-hour time and a full year. The format
// bits in status register B decide which conversions apply.
constexpr u16 CMOS_INDEX_PORT = 0x70;
constexpr u16 CMOS_DATA_PORT = 0x71;

enum cmos_reg : u8 {
    CMOS_SECONDS = 0x00,
    CMOS_MINUTES = 0x02,
    CMOS_HOURS = 0x04,
    CMOS_DAY = 0x07,
    CMOS_MONTH = 0x08,
    CMOS_YEAR = 0x09,
    CMOS_STATUS_A = 0x0A,
    CMOS_STATUS_B = 0x0B,
};

constexpr u8 HOURS_PM = 1 << 7;
constexpr u8 STATUS_A_UPDATE_IN_PROGRESS = 1 << 7;
constexpr u8 STATUS_B_24_HOURS = 1 << 1;
constexpr u8 STATUS_B_BINARY = 1 << 2;

datetime (*hw_read_clock)() = hw_read_clock_cmos;

static u8 cmos_read_reg(cmos_reg reg)
{
    irq_guard no_irqs; // nobody may change the index in between
    outb(CMOS_INDEX_PORT, reg);
    return inb(CMOS_DATA_PORT);
}

static bool cmos_is_update_in_progress()
{
    return cmos_read_reg(CMOS_STATUS_A) & STATUS_A_UPDATE_IN_PROGRESS;
}

static datetime cmos_read_datetime_raw()
{
    while (cmos_is_update_in_progress()) {
    }

    return {
        .sec = cmos_read_reg(CMOS_SECONDS),
        .min = cmos_read_reg(CMOS_MINUTES),
        .hour = cmos_read_reg(CMOS_HOURS),
        .day = cmos_read_reg(CMOS_DAY),
        .month = cmos_read_reg(CMOS_MONTH),
        .year = cmos_read_reg(CMOS_YEAR),
    };
}

static u8 bcd_to_dec(u8 bcd)
{
    return (bcd >> 4) * 10 + (bcd & 0xF);
}

datetime hw_read_clock_cmos()
{
    const u8 format = cmos_read_reg(CMOS_STATUS_B);

    // An update may begin in the middle of a reading, but not of two that agree.
    datetime d = cmos_read_datetime_raw();
    datetime previous;
    do {
        previous = d;
        d = cmos_read_datetime_raw();
    } while (memcmp(&d, &previous, sizeof(d)) != 0);

    // The PM flag shares a byte with the hour, so it comes off before the BCD conversion: 0x91
    // becomes 0x11, then 11, and with the flag 23.
    const bool pm = d.hour & HOURS_PM;
    d.hour &= ~HOURS_PM;

    if (!(format & STATUS_B_BINARY)) {
        for (u8 *field : {&d.sec, &d.min, &d.hour, &d.day, &d.month})
            *field = bcd_to_dec(*field);
        d.year = bcd_to_dec(d.year);
    }

    // Twelve counts as zero here: 12 AM gives 0 and 12 PM gives 12.
    if (!(format & STATUS_B_24_HOURS))
        d.hour = d.hour % 12 + (pm ? 12 : 0);

    // Two digits cover 1970 to 2069: 69 gives 2069 and 70 gives 1970.
    d.year += d.year < 70 ? 2000 : 1900;
    return d;
}

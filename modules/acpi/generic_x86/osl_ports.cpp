// I/O ports for the kit.

#include "osl/osl.h"

#include <zomek/kernel/arch/ports.h>

// Handed to the osl_trace of both functions, whose status() passes on each result.
static constexpr char MODULE[] = "osl_mm";

static constexpr u64 LAST_PORT = 0xffff;

// On either error *value keeps what the caller had there.
acpi_status AcpiOsReadPort(u64 port, u32 *value, u32 width)
{
    osl_trace trace{MODULE};
    // The test has to come before the casts to u16, which would fold 0x10060 onto port 0x60.
    if (port > LAST_PORT)
        return trace.status(AE_NOT_EXIST);

    if (width == 8)
        *value = inb(u16(port));
    else if (width == 16)
        *value = inw(u16(port));
    else if (width == 32)
        *value = inl(u16(port));
    else
        return trace.status(AE_BAD_PARAMETER);
    return trace.status(AE_OK);
}

acpi_status AcpiOsWritePort(u64 port, u32 value, u32 width)
{
    osl_trace trace{MODULE};
    if (port > LAST_PORT)
        return trace.status(AE_NOT_EXIST);

    // Excess high bits are dropped: 0x1234 written with width 8 sends 0x34.
    if (width == 8)
        outb(u16(port), u8(value));
    else if (width == 16)
        outw(u16(port), u16(value));
    else if (width == 32)
        outl(u16(port), value);
    else
        return trace.status(AE_BAD_PARAMETER);
    return trace.status(AE_OK);
}

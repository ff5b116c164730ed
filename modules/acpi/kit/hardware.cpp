#include "hardware.h"

#include <zomek/common/arith.h>
#include <zomek/common/atomic.h>
#include <zomek/common/string.h>

#include "evaluation.h"

namespace aml {

bool hardware_reduced()
{
    return AcpiGbl_FADT.flags & ACPI_FADT_HW_REDUCED;
}

// Where the hardware is reduced, the FADT's blocks mean nothing, whatever their fields hold.
u64 block_port(u32 legacy, acpi_generic_address extended)
{
    if (hardware_reduced())
        return 0;
    return extended.address && extended.space == ACPI_SPACE_IO ? extended.address : legacy;
}

acpi_status write_register(const acpi_generic_address &reg, u8 value)
{
    if (!reg.address)
        return AE_NOT_EXIST;

    switch (reg.space) {
    case ACPI_SPACE_IO:
        return AcpiOsWritePort(reg.address, value, 8);
    case ACPI_SPACE_MEMORY:
        return AcpiOsWriteMemory(reg.address, value, 8);
    default:
        return AE_SUPPORT;
    }
}

// An event block is a status register followed by an enable register.
static u64 pm1_port(pm1 reg, u32 block)
{
    const acpi_fadt &fadt = AcpiGbl_FADT;
    if (reg == pm1::control)
        return block_port(fadt.pm1_control[block], fadt.x_pm1_control[block]);

    const u64 port = block_port(fadt.pm1_event[block], fadt.x_pm1_event[block]);
    return port && reg == pm1::enable ? port + fadt.pm1_event_length / 2 : port;
}

u16 read_pm1(pm1 reg)
{
    u32 bits = 0;
    for (u32 block = 0; block < 2; block++)
        if (u32 part; pm1_port(reg, block) && !AcpiOsReadPort(pm1_port(reg, block), &part, 16))
            bits |= part;
    return u16(bits);
}

void write_pm1(pm1 reg, u16 value_a, u16 value_b)
{
    for (u32 block = 0; block < 2; block++)
        if (const u64 port = pm1_port(reg, block))
            AcpiOsWritePort(port, block ? value_b : value_a, 16);
}

static bool was_in_legacy_mode;

static bool in_acpi_mode()
{
    return read_pm1(pm1::control) & PM1_SCI_EN;
}

acpi_status enter_acpi_mode()
{
    constexpr u32 POLL_MS = 10, PATIENCE_MS = 3000;
    const acpi_fadt &fadt = AcpiGbl_FADT;

    // It has no other mode, and no SCI_EN to show it.
    if (hardware_reduced())
        return AE_OK;

    if (!pm1_port(pm1::status, 0) || !pm1_port(pm1::control, 0))
        return AE_SUPPORT;

    // A machine without the command port knows no other mode.
    if (!fadt.smi_command_port || in_acpi_mode())
        return AE_OK;

    TRY(AcpiOsWritePort(fadt.smi_command_port, fadt.acpi_enable, 8));
    for (u32 waited = 0; !in_acpi_mode(); waited += POLL_MS) {
        if (waited >= PATIENCE_MS)
            return AE_NO_HARDWARE_RESPONSE;
        AcpiOsSleep(POLL_MS);
    }
    was_in_legacy_mode = true;
    return AE_OK;
}

void leave_acpi_mode()
{
    if (std::exchange(was_in_legacy_mode, false))
        AcpiOsWritePort(AcpiGbl_FADT.smi_command_port, AcpiGbl_FADT.acpi_disable, 8);
}

// The start of the firmware control structure.
struct facs {
    char signature[4];
    u32 length;
    u32 hardware_signature;
    u32 waking_vector;
    u32 global_lock;
};

static constexpr u32 LOCK_PENDING = 1 << 0; // the other side wants to hear of the release
static constexpr u32 LOCK_OWNED = 1 << 1;

static facs *shared; // null when the firmware has no lock
static u32 lock_holders;

static facs *map_facs(u64 paddr)
{
    if (!paddr || !is_aligned(paddr, alignof(facs)))
        return nullptr;

    auto *f = static_cast<facs *>(AcpiOsMapMemory(paddr, sizeof(facs)));
    if (!f || !memcmp(f->signature, "FACS", sizeof(f->signature)))
        return f;
    AcpiOsUnmapMemory(f, sizeof(facs));
    return nullptr;
}

void map_global_lock()
{
    shared = map_facs(AcpiGbl_FADT.x_facs);
    if (!shared)
        shared = map_facs(AcpiGbl_FADT.facs);
}

void unmap_global_lock()
{
    if (shared)
        AcpiOsUnmapMemory(std::exchange(shared, nullptr), sizeof(facs));
}

static bool try_global_lock()
{
    u32 seen = atomic_load(&shared->global_lock);
    for (;;) {
        const bool taken = seen & LOCK_OWNED;
        const u32 wanted = taken ? seen | LOCK_PENDING : (seen & ~LOCK_PENDING) | LOCK_OWNED;
        if (atomic_compare_exchange(&shared->global_lock, &seen, wanted))
            return !taken;
    }
}

// The firmware holds it for moments only, so this polls, and keeps the interpreter lock meanwhile.
acpi_status acquire_global_lock()
{
    while (shared && !lock_holders && !try_global_lock()) {
        TRY(check_time());
        AcpiOsSleep(1);
    }
    lock_holders++;
    return AE_OK;
}

void release_global_lock()
{
    if (--lock_holders || !shared)
        return;

    if (atomic_exchange(&shared->global_lock, 0) & LOCK_PENDING)
        write_pm1(pm1::control, (read_pm1(pm1::control) & ~PM1_SLP_EN) | PM1_GBL_RLS);
}

} // namespace aml

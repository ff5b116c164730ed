// Turning the machine off, and resetting it.

#include "evaluation.h"
#include "events.h"
#include "hardware.h"

using namespace aml;

// What the chipset wants in SLP_TYP of blocks A and B. The AML runs while interrupts are still on.
static u16 sleep_types[2];
static bool prepared;

// Old firmware packs the two values into the bytes of a single element.
static acpi_status read_sleep_types()
{
    node *s5 = find_child(root, seg("_S5"));
    if (!s5)
        return AE_NOT_FOUND;

    value result;
    TRY(evaluate(s5, result));
    if (result.type != kind::package || !result.as<package>()->count)
        return AE_TYPE;

    const package &types = *result.as<package>();
    const bool packed = types.count == 1;

    for (u32 block = 0; block < 2; block++) {
        const value &element = types.elements[packed ? 0 : block];
        if (element.type != kind::integer)
            return AE_TYPE;
        const u64 type = packed ? element.number >> (8 * block) : element.number;
        sleep_types[block] = (type << PM1_SLP_TYP_SHIFT) & PM1_SLP_TYP_MASK;
    }
    return AE_OK;
}

acpi_status AcpiEnterSleepStatePrep(u8 state)
{
    constexpr u64 INDICATOR_OFF = 0;

    if (state != ACPI_STATE_S5)
        return AE_SUPPORT;

    const interpreter_guard locked;
    TRY(read_sleep_types());

    // Their failure is no reason to leave the machine running.
    value argument;
    argument.set_integer(state);
    call_if_present(root, seg("_PTS"), &argument, 1);
    argument.set_integer(INDICATOR_OFF);
    call_if_present(find_child(root, seg("_SI")), seg("_SST"), &argument, 1);

    prepared = true;
    return AE_OK;
}

acpi_status AcpiEnterSleepState(u8 state)
{
    constexpr u32 PATIENCE_US = 3'000'000;

    if (state != ACPI_STATE_S5 || !std::exchange(prepared, false))
        return AE_BAD_PARAMETER;

    // A pending event would wake the machine at once.
    disable_all_gpes();
    write_pm1(pm1::status, 0xffff);

    const u16 others = read_pm1(pm1::control) & ~(PM1_SLP_TYP_MASK | PM1_SLP_EN);
    const u16 a = others | sleep_types[0], b = others | sleep_types[1];

    // Some chipsets need the type in place before the write that acts on it.
    write_pm1(pm1::control, a, b);
    TRY(AcpiOsEnterSleep(state, a | PM1_SLP_EN, b | PM1_SLP_EN));
    write_pm1(pm1::control, a | PM1_SLP_EN, b | PM1_SLP_EN);

    AcpiOsStall(PATIENCE_US);
    return AE_NO_HARDWARE_RESPONSE;
}

acpi_status AcpiReset()
{
    const acpi_fadt &fadt = AcpiGbl_FADT;
    if (!(fadt.flags & ACPI_FADT_RESET_REGISTER) || !fadt.reset_register.address)
        return AE_NOT_EXIST;

    switch (fadt.reset_register.space) {
    case ACPI_SPACE_IO:
        return AcpiOsWritePort(fadt.reset_register.address, fadt.reset_value, 8);
    case ACPI_SPACE_MEMORY:
        return AcpiOsWriteMemory(fadt.reset_register.address, fadt.reset_value, 8);
    default:
        return AE_SUPPORT;
    }
}

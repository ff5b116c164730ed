// Turning the machine off, and resetting it.

#include "evaluation.h"
#include "events.h"
#include "hardware.h"

using namespace aml;

// What the chipset wants in SLP_TYP of blocks A and B. The AML runs while interrupts are still on.
static u8 sleep_types[2];
static bool prepared;

// The sleep control and status registers of reduced hardware, which stand for PM1.
constexpr u8 SLEEP_TYPE_SHIFT = 2;
constexpr u8 SLEEP_TYPE_MASK = 7 << SLEEP_TYPE_SHIFT;
constexpr u8 SLEEP_ENABLE = 1 << 5;
constexpr u8 WAKE_STATUS = 1 << 7;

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
        sleep_types[block] = u8(packed ? element.number >> (8 * block) : element.number);
    }
    return AE_OK;
}

acpi_status AcpiEnterSleepStatePrep(u8 state)
{
    constexpr u64 INDICATOR_OFF = 0;

    if (state != ACPI_STATE_S5)
        return AE_SUPPORT;
    if (hardware_reduced() && !AcpiGbl_FADT.sleep_control.address)
        return AE_NOT_EXIST;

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

static acpi_status sleep_through_pm1(u8 state)
{
    // A pending event would wake the machine at once.
    disable_all_gpes();
    write_pm1(pm1::status, 0xffff);

    const u16 others = read_pm1(pm1::control) & ~(PM1_SLP_TYP_MASK | PM1_SLP_EN);
    u16 control[2];
    for (u32 block = 0; block < 2; block++)
        control[block] = others | ((sleep_types[block] << PM1_SLP_TYP_SHIFT) & PM1_SLP_TYP_MASK);

    // Some chipsets need the type in place before the write that acts on it.
    write_pm1(pm1::control, control[0], control[1]);
    TRY(AcpiOsEnterSleep(state, control[0] | PM1_SLP_EN, control[1] | PM1_SLP_EN));
    write_pm1(pm1::control, control[0] | PM1_SLP_EN, control[1] | PM1_SLP_EN);
    return AE_OK;
}

static acpi_status sleep_through_registers(u8 state)
{
    const acpi_fadt &fadt = AcpiGbl_FADT;
    const u8 control = u8((sleep_types[0] << SLEEP_TYPE_SHIFT) & SLEEP_TYPE_MASK) | SLEEP_ENABLE;

    // A wake already flagged could end the sleep at once; a one clears it.
    write_register(fadt.sleep_status, WAKE_STATUS);
    TRY(AcpiOsEnterSleep(state, control, 0));
    return write_register(fadt.sleep_control, control);
}

acpi_status AcpiEnterSleepState(u8 state)
{
    constexpr u32 PATIENCE_US = 3'000'000;

    if (state != ACPI_STATE_S5 || !std::exchange(prepared, false))
        return AE_BAD_PARAMETER;

    TRY(hardware_reduced() ? sleep_through_registers(state) : sleep_through_pm1(state));
    AcpiOsStall(PATIENCE_US);
    return AE_NO_HARDWARE_RESPONSE;
}

acpi_status AcpiReset()
{
    const acpi_fadt &fadt = AcpiGbl_FADT;
    if (!(fadt.flags & ACPI_FADT_RESET_REGISTER))
        return AE_NOT_EXIST;
    return write_register(fadt.reset_register, fadt.reset_value);
}

// The fixed hardware that the FADT describes: the PM1 registers, ACPI mode and the global lock.
// On a PC the registers are in I/O space, and no other is supported. A machine whose hardware is
// reduced has none of it: only registers to sleep and reset with, in I/O or memory space.

#pragma once

#include "status.h"

namespace aml {

enum class pm1 {
    status,
    enable,
    control
};

constexpr u16 PM1_SCI_EN = 1 << 0;
constexpr u16 PM1_GBL_RLS = 1 << 2;
constexpr u16 PM1_SLP_TYP_SHIFT = 10;
constexpr u16 PM1_SLP_TYP_MASK = 7 << PM1_SLP_TYP_SHIFT;
constexpr u16 PM1_SLP_EN = 1 << 13;

bool hardware_reduced();

// The port of a register block that the FADT gives in two forms; 0 if there is none.
u64 block_port(u32 legacy, acpi_generic_address extended);

// Writes one of the FADT's byte registers; AE_NOT_EXIST if the FADT gives none. Usable in
// interrupts.
acpi_status write_register(const acpi_generic_address &reg, u8 value);

// Each register may have its bits divided between a block A and a block B. Usable in interrupts.
u16 read_pm1(pm1 reg);
void write_pm1(pm1 reg, u16 value_a, u16 value_b);

inline void write_pm1(pm1 reg, u16 value)
{
    write_pm1(reg, value, value);
}

acpi_status enter_acpi_mode();
void leave_acpi_mode();

// The lock that keeps the firmware's system-management code away from shared hardware. It counts
// its holders, and needs a running evaluation.
void map_global_lock();
void unmap_global_lock();
acpi_status acquire_global_lock();
void release_global_lock();

} // namespace aml

// Control-method batteries: _BIF says what one can hold, and _BST what it holds now.

#pragma once

#include <zomek/modules/acpi_kit.h>

constexpr u32 BATTERY_UNKNOWN_CAPACITY = 0xffffffff;

struct acpi_battery_basic_info {
    u32 design_capacity = BATTERY_UNKNOWN_CAPACITY; // 0 for an empty bay
    const char *power_unit = nullptr;               // "mWh" or "mAh", if known
    const char *method = "_BIF";
    u32 last_full_capacity_index = 2; // in the method's package
};

bool acpi_is_battery(acpi_handle device);

// What the firmware does not tell is left as above.
[[nodiscard]] acpi_status acpi_battery_get_basic_info(acpi_handle device,
                                                      acpi_battery_basic_info *info);

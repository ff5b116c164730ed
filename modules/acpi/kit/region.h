// Operation regions: AML's windows onto memory, ports and PCI configuration space.

#pragma once

#include "namespace.h"

namespace aml {

struct region : counted {
    u8 space = 0; // an acpi_address_space, or one that has no handler
    u64 base = 0;
    u64 length = 0;

    // A PCI region belongs to the device around it, whose address is found on first use.
    ref<node> scope;
    bool located = false;
    acpi_pci_id pci{};
};

enum class direction : bool {
    read,
    write
};

// One access of 1, 2, 4 or 8 bytes. It may run AML.
acpi_status access_region(region &r, u64 offset, u32 size, direction dir, u64 &data);

} // namespace aml

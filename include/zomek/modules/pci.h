// PCI configuration space. The module finds every function at start-up and shows it under "/syst".

#pragma once

#include <zomek/common/types.h>

struct pci_device_loc {
    u32 seg : 16;
    u32 bus : 8;
    u32 dev : 5;
    u32 func : 3;

    bool operator==(const pci_device_loc &) const = default;
};

static_assert(sizeof(pci_device_loc) == 4);

// By I/O ports, or through memory where the firmware describes such windows (ECAM). Null until the
// module has started.
extern int (*__pci_config_read_func)(pci_device_loc loc, u32 off, u32 width, u32 *value);
extern int (*__pci_config_write_func)(pci_device_loc loc, u32 off, u32 width, u32 value);

// `width` is 8, 16 or 32 bits, and `off` is aligned to it. 0, or -EINVAL, which under ECAM is also
// the answer for a function that start-up did not find. Neither sleeps.
[[nodiscard]] inline int pci_config_read(pci_device_loc loc, u32 off, u32 width, u32 *value)
{
    return __pci_config_read_func(loc, off, width, value);
}

[[nodiscard]] inline int pci_config_write(pci_device_loc loc, u32 off, u32 width, u32 value)
{
    return __pci_config_write_func(loc, off, width, value);
}

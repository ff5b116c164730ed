// Configuration space through the PC's two I/O ports: the first 256 bytes of each function of
// segment 0. An access is two port operations, and nothing may come between them.

#include "pci_int.h"

#include <zomek/kernel/arch/ports.h>
#include <zomek/kernel/irq_guard.h>

constexpr u16 PCI_CONFIG_ADDRESS = 0xCF8;
constexpr u16 PCI_CONFIG_DATA = 0xCFC;
constexpr u32 PCI_CONFIG_ENABLE = 1u << 31;
constexpr u32 PCI_CONFIG_SIZE = 256;

static u32 pci_get_config_io_addr(pci_device_loc loc, u32 off)
{
    return PCI_CONFIG_ENABLE | loc.bus << 16 | loc.dev << 11 | loc.func << 8 | (off & 0xFC);
}

// Points the data port at the 32-bit register that holds `off`, and gives the port of that byte.
static u16 select_register(pci_device_loc loc, u32 off)
{
    outl(PCI_CONFIG_ADDRESS, pci_get_config_io_addr(loc, off));
    return PCI_CONFIG_DATA + (off & 3);
}

int pci_ioport_config_read(pci_device_loc loc, u32 off, u32 width, u32 *value)
{
    if (loc.seg != 0 || !pci_is_valid_access(off, width, PCI_CONFIG_SIZE))
        return -EINVAL;

    irq_guard no_irqs;
    const u16 port = select_register(loc, off);
    *value = width == 8 ? inb(port) : width == 16 ? inw(port) : inl(port);
    return 0;
}

int pci_ioport_config_write(pci_device_loc loc, u32 off, u32 width, u32 value)
{
    if (loc.seg != 0 || !pci_is_valid_access(off, width, PCI_CONFIG_SIZE))
        return -EINVAL;

    irq_guard no_irqs;
    const u16 port = select_register(loc, off);
    if (width == 8)
        outb(port, value);
    else if (width == 16)
        outw(port, value);
    else
        outl(port, value);
    return 0;
}

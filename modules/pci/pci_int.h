// The insides of the PCI module. Everything is found by the start-up thread and never changes.

#pragma once

#include <zomek/common/errno.h>
#include <zomek/common/list.h>
#include <zomek/modules/pci.h>

#include <span>

constexpr u32 PCI_BUSES = 256;
constexpr u32 PCI_DEVICES_PER_BUS = 32;
constexpr u32 PCI_FUNCS_PER_DEVICE = 8;

struct pci_device_basic_info {
    u16 vendor_id;
    u16 device_id;
    u8 rev_id;
    u8 progif_id;
    u8 subclass_id;
    u8 class_id;
    u8 header_type;

    bool is_multi_func() const { return header_type & 0x80; }
};

// One function of a device.
struct pci_device {
    list_node node; // in pci_device_list
    pci_device_loc loc;
    pci_device_basic_info nfo;
    ulong ext_config; // where its page of configuration space is mapped; 0 without ECAM
};

extern list pci_device_list; // in the order of discovery

constexpr bool pci_is_valid_access(u32 off, u32 width, u32 space_size)
{
    return (width == 8 || width == 16 || width == 32) && off % (width / 8) == 0 && off < space_size;
}

// generic_x86/ioport.cpp
int pci_ioport_config_read(pci_device_loc loc, u32 off, u32 width, u32 *value);
int pci_ioport_config_write(pci_device_loc loc, u32 off, u32 width, u32 value);

// ecam.cpp
struct pcie_segment {
    u64 base_paddr;
    u16 segment;
    u8 start_bus;
    u8 end_bus;
};

// The segments that the firmware describes; none when configuration space is behind I/O ports.
std::span<const pcie_segment> init_pci_ecam();

int pci_mmio_config_read(pci_device_loc loc, u32 off, u32 width, u32 *value);
int pci_mmio_config_write(pci_device_loc loc, u32 off, u32 width, u32 value);

// Between these two the accessors reach every function of one bus, for reading. At other times
// they reach those that have had their page mapped. A failure has been reported.
[[nodiscard]] bool pci_before_discover_bus(const pcie_segment *seg, u8 bus);
void pci_after_discover_bus(const pcie_segment *seg, u8 bus);
[[nodiscard]] int pcie_map_config_page(const pcie_segment *seg, pci_device *dev);

// names.cpp. A name that is not known is null.
struct pci_device_names {
    const char *class_name;
    const char *subclass_name;
    const char *progif_name;
};

struct pci_loc_name {
    explicit pci_loc_name(pci_device_loc loc);
    char text[sizeof("0000:00:00.0")];
};

pci_device_names pci_find_device_class_name(const pci_device_basic_info &nfo);
const char *pci_find_vendor_name(u16 vendor_id);
void pci_dump_device_info(pci_device_loc loc, const pci_device_basic_info &nfo);

// sysfs_view.cpp
[[nodiscard]] int pci_create_sysfs_view();

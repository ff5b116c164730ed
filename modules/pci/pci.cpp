// Finding every PCI function, once, at start-up. Probing starts at bus 0 of each segment and goes
// on to the buses that bridges lead to. A failure is reported and costs only the bus or function
// that it concerns.

#include "pci_int.h"

#include <zomek/common/assert.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/module.h>
#include <zomek/kernel/printk.h>

// Offsets in configuration space.
enum : u32 {
    PCI_REG_IDS = 0x00,   // vendor, device
    PCI_REG_CLASS = 0x08, // revision, programming interface, subclass, class
    PCI_REG_HEADER_TYPE = 0x0E,
    PCI_REG_SECONDARY_BUS = 0x19,   // of a bridge: the first bus behind it
    PCI_REG_SUBORDINATE_BUS = 0x1A, // and the last
};

constexpr u16 PCI_NO_VENDOR = 0xFFFF;
constexpr u8 PCI_CLASS_BRIDGE = 0x06;
constexpr u8 PCI_SUBCLASS_PCI_BRIDGE = 0x04;

enum bus_state : u8 {
    BUS_NOT_SEEN,
    BUS_TO_VISIT,
    BUS_VISITED
};

// The discovery of one segment.
struct discovery {
    const pcie_segment *seg; // null without ECAM
    bus_state pci_buses[PCI_BUSES];
};

int (*__pci_config_read_func)(pci_device_loc loc, u32 off, u32 width, u32 *value);
int (*__pci_config_write_func)(pci_device_loc loc, u32 off, u32 width, u32 value);

constinit list pci_device_list = empty_list(pci_device_list);

static pci_device_loc loc_in(const discovery *d, u32 bus, u32 dev, u32 func)
{
    return {.seg = d->seg ? d->seg->segment : 0u, .bus = bus, .dev = dev, .func = func};
}

static int pci_device_get_info(pci_device_loc loc, pci_device_basic_info *nfo)
{
    u32 ids, classes, header_type;

    if (int rc = pci_config_read(loc, PCI_REG_IDS, 32, &ids))
        return rc;
    if (u16(ids) == PCI_NO_VENDOR || u16(ids) == 0)
        return -ENOENT;
    if (int rc = pci_config_read(loc, PCI_REG_CLASS, 32, &classes))
        return rc;
    if (int rc = pci_config_read(loc, PCI_REG_HEADER_TYPE, 8, &header_type))
        return rc;

    *nfo = {
        .vendor_id = u16(ids),
        .device_id = u16(ids >> 16),
        .rev_id = u8(classes),
        .progif_id = u8(classes >> 8),
        .subclass_id = u8(classes >> 16),
        .class_id = u8(classes >> 24),
        .header_type = u8(header_type),
    };
    return 0;
}

static void mark_for_visit(discovery *d, u32 bus)
{
    if (d->pci_buses[bus] == BUS_NOT_SEEN)
        d->pci_buses[bus] = BUS_TO_VISIT;
}

static void mark_buses_behind_bridge(discovery *d, pci_device_loc bridge)
{
    u32 first, last;
    if (pci_config_read(bridge, PCI_REG_SECONDARY_BUS, 8, &first) ||
        pci_config_read(bridge, PCI_REG_SUBORDINATE_BUS, 8, &last)) {
        printk("PCI: error while reading from config space\n");
        return;
    }

    for (u32 bus = first; bus <= last; bus++)
        mark_for_visit(d, bus);
}

static int pci_discover_leaf_node(const discovery *d, pci_device_loc loc,
                                  const pci_device_basic_info &nfo)
{
    pci_dump_device_info(loc, nfo);

    auto *dev = kalloc_obj<pci_device>();
    if (!dev)
        return -ENOMEM;

    *dev = {.loc = loc, .nfo = nfo};
    if (int rc = d->seg ? pcie_map_config_page(d->seg, dev) : 0) {
        kfree_obj(dev);
        return rc;
    }

    list_add_tail(&pci_device_list, &dev->node);
    return 0;
}

static bool pci_discover_device_func(discovery *d, pci_device_loc loc,
                                     const pci_device_basic_info &nfo)
{
    if (int rc = pci_discover_leaf_node(d, loc, nfo)) {
        printk("PCI: ERROR: pci_discover_leaf_node() failed with: %d\n", rc);
        return false;
    }

    if (nfo.class_id == PCI_CLASS_BRIDGE && nfo.subclass_id == PCI_SUBCLASS_PCI_BRIDGE)
        mark_buses_behind_bridge(d, loc);
    return true;
}

static void pci_discover_device(discovery *d, pci_device_loc loc)
{
    ASSERT(loc.func == 0);

    pci_device_basic_info nfo;
    if (pci_device_get_info(loc, &nfo) != 0)
        return;
    if (!pci_discover_device_func(d, loc, nfo))
        printk("PCI: ERROR discover func 0 failed on existing device!\n");
    if (!nfo.is_multi_func())
        return;

    for (u32 func = 1; func < PCI_FUNCS_PER_DEVICE; func++) {
        loc.func = func;
        if (pci_device_get_info(loc, &nfo) == 0)
            pci_discover_device_func(d, loc, nfo);
    }
}

// Function n of a multi-function host bridge is a host controller of its own, which serves bus n.
static bool probe_host_bridge(discovery *d)
{
    const pci_device_loc host = loc_in(d, 0, 0, 0);

    pci_device_basic_info nfo;
    if (pci_device_get_info(host, &nfo) != 0) {
        printk("PCI: ERROR: cannot get info for host bridge %04x\n", host.seg);
        return false;
    }

    const u32 funcs = nfo.is_multi_func() ? PCI_FUNCS_PER_DEVICE : 1;
    for (u32 n = 1; n < funcs && pci_device_get_info(loc_in(d, 0, 0, n), &nfo) == 0; n++)
        mark_for_visit(d, n);
    return true;
}

static void pci_discover_bus(discovery *d, u32 bus)
{
    d->pci_buses[bus] = BUS_VISITED;
    if (d->seg && !pci_before_discover_bus(d->seg, bus))
        return;

    if (bus != 0 || probe_host_bridge(d)) {
        for (u32 dev = 0; dev < PCI_DEVICES_PER_BUS; dev++)
            pci_discover_device(d, loc_in(d, bus, dev, 0));
    }

    if (d->seg)
        pci_after_discover_bus(d->seg, bus);
}

static void pci_discover_segment(const pcie_segment *seg)
{
    discovery d = {.seg = seg, .pci_buses = {BUS_TO_VISIT}};

    // A bridge may lead to a bus with a lower number, so one pass is not always enough.
    for (bool found = true; found;) {
        found = false;
        for (u32 bus = 0; bus < PCI_BUSES; bus++) {
            if (d.pci_buses[bus] == BUS_TO_VISIT) {
                pci_discover_bus(&d, bus);
                found = true;
            }
        }
    }
}

static void init_pci()
{
    const std::span<const pcie_segment> segments = init_pci_ecam();
    const bool ecam = !segments.empty();

    __pci_config_read_func = ecam ? pci_mmio_config_read : pci_ioport_config_read;
    __pci_config_write_func = ecam ? pci_mmio_config_write : pci_ioport_config_write;

    if (!ecam)
        pci_discover_segment(nullptr);
    for (const pcie_segment &seg : segments)
        pci_discover_segment(&seg);

    if (int rc = pci_create_sysfs_view())
        printk("PCI: unable to create view in sysfs. Error: %d\n", -rc);
}

// After the object filesystem, and before ACPI, whose firmware code reads configuration space.
static constexpr module pci_module = {.name = "pci", .priority = 20, .init = init_pci};
REGISTER_MODULE(pci_module)

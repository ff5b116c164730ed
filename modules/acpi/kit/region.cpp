/*
 * Carries out AML's accesses to memory, ports and PCI configuration space in widths that the space
 * can take. access_region checks the bounds, splits the access and hands each part to transfer.
 * Before the first access to a PCI region, locate works out its segment, bus, device and function
 * by evaluating names such as _ADR and reading the bridges on the way. That evaluation can itself
 * come back to access_region, so the region is marked as located before the host bridge is looked
 * for.
 */
#include "region.h"

#include <zomek/common/arith.h>

#include "device_id.h"
#include "evaluation.h"

namespace aml {

static constexpr u32 PCI_HEADER_TYPE = 0x0e;
static constexpr u32 PCI_HEADER_TYPE_MASK = 0x7f;
static constexpr u32 PCI_HEADER_BRIDGE = 1;
static constexpr u32 PCI_HEADER_CARDBUS = 2;
static constexpr u32 PCI_SECONDARY_BUS = 0x19;
static constexpr u32 PCI_CONFIG_SIZE = 4096;

// A missing or failing _ADR, _SEG or _BBN counts as 0.
static u64 optional_integer(const node *device, const char *name)
{
    u64 number = 0;
    evaluate_integer(device, seg(name), number);
    return number;
}

static void take_address(const node *device, acpi_pci_id &id)
{
    const u64 address = optional_integer(device, "_ADR");
    // The high half is the device and the low half the function: 0x001f0003 is device 31, function
    // 3.
    id.device = u16(address >> 16);
    id.function = u16(address);
}

// Whatever is declared inside a bridge is on the bus behind it.
static void cross_bridge(const node *device, acpi_pci_id &id)
{
    // The copy starts with the bus found so far, which is the one the bridge sits on. If the
    // bridge cannot be read, id keeps that bus.
    acpi_pci_id bridge = id;
    take_address(device, bridge);

    u64 header, bus;
    if (AcpiOsReadPciConfiguration(&bridge, PCI_HEADER_TYPE, &header, 8))
        return;
    // The top bit is not part of the header's layout: 0x81 counts as 1, a bridge.
    header &= PCI_HEADER_TYPE_MASK;
    if ((header == PCI_HEADER_BRIDGE || header == PCI_HEADER_CARDBUS) &&
        !AcpiOsReadPciConfiguration(&bridge, PCI_SECONDARY_BUS, &bus, 8))
        id.bus = u16(bus);
}

static node *enclosing_device(node *n)
{
    while (n && n->content.type != kind::device)
        n = n->parent;
    return n;
}

static node *child_towards(const node *ancestor, node *n)
{
    // Gives the ancestor's direct child on the path down to n, or null if n is not below it.
    while (n && n->parent != ancestor)
        n = n->parent;
    return n;
}

[[gnu::noinline]] static void locate(region &r)
{
    const ref<node> device = enclosing_device(r.scope);

    // A _BBN that reads this very region finds it on bus 0, instead of coming here again.
    take_address(device, r.pci);
    r.located = true;

    ref<node> n = device;
    while (n && !is_pci_host_bridge(n))
        n = enclosing_device(n->parent);
    // Without a host bridge, segment and bus stay 0.
    if (!n)
        return;

    r.pci.segment = u16(optional_integer(n, "_SEG"));
    r.pci.bus = u16(optional_integer(n, "_BBN"));
    // Works from the host bridge down, since each bridge is read on the bus that the one above it
    // led to. The device itself is not crossed, and a region right in the host bridge ends the
    // loop at once with null.
    while ((n = child_towards(n, device)) && n != device)
        if (find_child(n, seg("_ADR")))
            cross_bridge(n, r.pci);
}

static acpi_status transfer(region &r, u64 address, u32 bits, direction dir, u64 &data)
{
    const bool write = dir == direction::write;

    switch (r.space) {
    case ACPI_SPACE_MEMORY:
        return write ? AcpiOsWriteMemory(address, data, bits)
                     : AcpiOsReadMemory(address, &data, bits);

    case ACPI_SPACE_IO: {
        u32 word = u32(data);
        TRY(write ? AcpiOsWritePort(address, word, bits) : AcpiOsReadPort(address, &word, bits));
        data = word;
        return AE_OK;
    }

    case ACPI_SPACE_PCI_CONFIG:
        // Checking the start is enough: parts are aligned and at most 4 bytes, so one that starts
        // below 4096 also ends there.
        if (address >= PCI_CONFIG_SIZE)
            return AE_AML_OUT_OF_BOUNDS;
        return write ? AcpiOsWritePciConfiguration(&r.pci, u32(address), data, bits)
                     : AcpiOsReadPciConfiguration(&r.pci, u32(address), &data, bits);

    default:
        return AE_AML_NO_REGION_HANDLER;
    }
}

acpi_status access_region(region &r, u64 offset, u32 size, direction dir, u64 &data)
{
    if (offset + size > r.length)
        return AE_AML_OUT_OF_BOUNDS;
    if (r.space == ACPI_SPACE_PCI_CONFIG && !r.located)
        locate(r);

    // Only memory has 64-bit accesses, and configuration space has only aligned ones.
    const u64 address = r.base + offset;
    // An 8-byte port access becomes two of 4 bytes, and a 4-byte configuration access at 0x0e
    // becomes four of 1 byte.
    u32 step = r.space == ACPI_SPACE_MEMORY ? size : min<u32>(size, 4);
    if (r.space == ACPI_SPACE_PCI_CONFIG && !is_aligned(address, step))
        step = 1;

    u64 gathered = 0;
    for (u32 done = 0; done < size; done += step) {
        // The lowest bytes go to the lowest address. If a later part fails, data is unchanged, but
        // parts already written stay written.
        u64 part = data >> (8 * done);
        TRY(transfer(r, address + done, 8 * step, dir, part));
        gathered |= part << (8 * done);
    }
    if (dir == direction::read)
        data = gathered;
    return AE_OK;
}

} // namespace aml

// Configuration space through memory (ECAM): a page for each function, in windows that the ACPI
// table MCFG describes. A whole bus is mapped while it is probed; only functions that are found
// keep a page.

#include "pci_int.h"

#include <zomek/common/assert.h>
#include <zomek/common/scope_exit.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/paging.h>
#include <zomek/kernel/printk.h>
#include <zomek/modules/acpi.h>

constexpr size_t BUS_PAGES = PCI_DEVICES_PER_BUS * PCI_FUNCS_PER_DEVICE;
constexpr size_t BUS_WINDOW_SIZE = BUS_PAGES * PAGE_SIZE;

struct [[gnu::packed]] mcfg_entry {
    u64 base_paddr;
    u16 segment;
    u8 start_bus;
    u8 end_bus;
    u32 reserved;
};

struct [[gnu::packed]] mcfg_table {
    acpi_table_header header;
    u64 reserved;
    mcfg_entry entries[];
};

static_assert(sizeof(mcfg_table) == 44 && sizeof(mcfg_entry) == 16);

// The bus being discovered, and where its window is mapped; 0 when there is none.
static pci_device_loc mmio_bus;
static ulong mmio_bus_va;

static const mcfg_table *get_mcfg()
{
    if (get_acpi_init_status() < ais_tables_initialized) {
        printk("PCI: no ACPI. Don't check for MCFG\n");
        return nullptr;
    }

    const acpi_table_header *table;
    const acpi_status status = AcpiGetTable("MCFG", 1, &table);
    if (status == AE_OK)
        return reinterpret_cast<const mcfg_table *>(table);

    if (status == AE_NOT_FOUND)
        printk("PCI: ACPI table MCFG not found.\n");
    else if (const char *name = AcpiUtValidateException(status))
        printk("PCI: AcpiGetTable() failed with: %s\n", name);
    else
        printk("PCI: AcpiGetTable() failed with: %d\n", static_cast<int>(status));
    return nullptr;
}

std::span<const pcie_segment> init_pci_ecam()
{
    const mcfg_table *mcfg = get_mcfg();
    if (!mcfg)
        return {};
    scope_exit put_table{[&] { AcpiPutTable(&mcfg->header); }};

    const u32 length = max<u32>(mcfg->header.length, sizeof(mcfg_table));
    const u32 pcie_segments_cnt = (length - sizeof(mcfg_table)) / sizeof(mcfg_entry);
    printk("PCI: ACPI table MCFG found.\n");
    printk("PCI: MCFG has %u elements\n", pcie_segments_cnt);
    if (!pcie_segments_cnt)
        return {};

    auto *pcie_segments = kalloc_array<pcie_segment>(pcie_segments_cnt);
    if (!pcie_segments) {
        printk("PCI: ERROR: no memory for PCIe segments list\n");
        return {};
    }

    for (u32 i = 0; i < pcie_segments_cnt; i++) {
        const mcfg_entry &e = mcfg->entries[i];
        printk("PCI: MCFG elem[%u]\n", i);
        printk("    Base paddr: %#llx\n", e.base_paddr);
        printk("    Segment:    %u\n", e.segment);
        printk("    Start bus:  %u\n", e.start_bus);
        printk("    End bus:    %u\n", e.end_bus);
        pcie_segments[i] = {e.base_paddr, e.segment, e.start_bus, e.end_bus};
    }
    return {pcie_segments, pcie_segments_cnt};
}

static ulong offset_in_bus(pci_device_loc loc)
{
    return (loc.dev * PCI_FUNCS_PER_DEVICE + loc.func) * PAGE_SIZE;
}

// Where the `size` bytes from the function's page on lie. They must end below 4 GB.
static int pcie_calc_config_paddr(const pcie_segment *seg, pci_device_loc loc, size_t size,
                                  ulong *paddr)
{
    if (loc.bus < seg->start_bus || loc.bus > seg->end_bus)
        return -ERANGE;

    const ulong offset = (loc.bus - seg->start_bus) * BUS_WINDOW_SIZE + offset_in_bus(loc);
    ulong end;
    if (add_overflows(seg->base_paddr, offset + size, &end))
        return -E2BIG;

    *paddr = end - size;
    return is_page_aligned(*paddr) ? 0 : -EINVAL;
}

// Releases the addresses if it cannot map them all.
static bool map_reserved(ulong vaddr, ulong paddr, size_t pages, u32 flags)
{
    const size_t mapped = map_pages(__kernel_pdir, vaddr, paddr, pages, flags);
    if (mapped < pages) {
        unmap_pages(__kernel_pdir, vaddr, mapped, false);
        hi_vmem_release(vaddr, pages * PAGE_SIZE);
    }
    return mapped == pages;
}

bool pci_before_discover_bus(const pcie_segment *seg, u8 bus)
{
    const pci_device_loc loc = {.seg = seg->segment, .bus = bus};

    ulong paddr;
    if (int rc = pcie_calc_config_paddr(seg, loc, BUS_WINDOW_SIZE, &paddr)) {
        if (rc == -ERANGE)
            printk("PCI: bus #%u out-of-range in segment %04x\n", bus, seg->segment);
        else if (rc == -E2BIG)
            printk("PCI: paddr for seg %04x does not fit in 32-bit\n", seg->segment);
        else
            printk("PCI: pcie_calc_config_paddr() failed with: %d\n", rc);
        return false;
    }

    const ulong vaddr = hi_vmem_reserve(BUS_WINDOW_SIZE);
    if (!vaddr) {
        printk("PCI: ERROR: hi vmem OOM for %04x:%02x\n", seg->segment, bus);
        return false;
    }
    if (!map_reserved(vaddr, paddr, BUS_PAGES, 0)) {
        printk("PCI: ERROR: mmap failed for %04x:%02x\n", seg->segment, bus);
        return false;
    }

    mmio_bus = loc;
    mmio_bus_va = vaddr;
    return true;
}

void pci_after_discover_bus(const pcie_segment *seg, u8 bus)
{
    ASSERT(mmio_bus.seg == seg->segment);
    ASSERT(mmio_bus.bus == bus);

    unmap_pages(__kernel_pdir, mmio_bus_va, BUS_PAGES, false);
    hi_vmem_release(mmio_bus_va, BUS_WINDOW_SIZE);
    mmio_bus_va = 0;
}

int pcie_map_config_page(const pcie_segment *seg, pci_device *dev)
{
    ulong paddr;
    if (int rc = pcie_calc_config_paddr(seg, dev->loc, PAGE_SIZE, &paddr)) {
        printk("PCI: ERROR: pcie_calc_config_paddr() failed with %d\n", rc);
        return rc;
    }

    const ulong vaddr = hi_vmem_reserve(PAGE_SIZE);
    if (!vaddr || !map_reserved(vaddr, paddr, 1, PAGING_FL_RW))
        return -ENOMEM;

    dev->ext_config = vaddr;
    return 0;
}

static ulong discovery_pcie_get_conf_vaddr(pci_device_loc loc)
{
    ASSERT(loc.seg == mmio_bus.seg && loc.bus == mmio_bus.bus);
    return mmio_bus_va + offset_in_bus(loc);
}

static ulong regular_pcie_get_conf_vaddr(pci_device_loc loc)
{
    for (const pci_device &dev : list_of<&pci_device::node>(pci_device_list))
        if (dev.loc == loc)
            return dev.ext_config;
    return 0;
}

static ulong pcie_get_conf_vaddr(pci_device_loc loc)
{
    return mmio_bus_va ? discovery_pcie_get_conf_vaddr(loc) : regular_pcie_get_conf_vaddr(loc);
}

template <typename T>
static volatile T &reg(ulong vaddr)
{
    return *reinterpret_cast<volatile T *>(vaddr);
}

int pci_mmio_config_read(pci_device_loc loc, u32 off, u32 width, u32 *value)
{
    const ulong page = pcie_get_conf_vaddr(loc);
    if (!page || !pci_is_valid_access(off, width, PAGE_SIZE))
        return -EINVAL;

    const ulong at = page + off;
    *value = width == 8 ? reg<u8>(at) : width == 16 ? reg<u16>(at) : reg<u32>(at);
    return 0;
}

int pci_mmio_config_write(pci_device_loc loc, u32 off, u32 width, u32 value)
{
    const ulong page = pcie_get_conf_vaddr(loc);
    if (!page || !pci_is_valid_access(off, width, PAGE_SIZE))
        return -EINVAL;

    if (width == 8)
        reg<u8>(page + off) = value;
    else if (width == 16)
        reg<u16>(page + off) = value;
    else
        reg<u32>(page + off) = value;
    return 0;
}

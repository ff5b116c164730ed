// Words for a function's numbers, and the line that announces it at start-up.

#include "class_table.h"
#include "pci_int.h"

#include <zomek/kernel/printk.h>
#include <zomek/kernel/snprintk.h>

// The real list would be larger than the rest of the kernel.
static constexpr struct {
    u16 vendor_id;
    const char *name;
} pci_vendors_list[] = {
    {0xFFFF, "Illegal Vendor ID"},
};

const char *pci_find_vendor_name(u16 vendor_id)
{
    for (const auto &vendor : pci_vendors_list)
        if (vendor.vendor_id == vendor_id)
            return vendor.name;
    return nullptr;
}

pci_device_names pci_find_device_class_name(const pci_device_basic_info &nfo)
{
    const u8 wanted[] = {nfo.class_id, nfo.subclass_id, nfo.progif_id};
    const char *found[PCI_NAME_LEVELS] = {};
    int depth = 0; // the levels matched so far

    for (const pci_class_row &row : pci_device_classes_list) {
        if (row.level < depth)
            break; // past the rows that belong to the last match
        if (row.level == depth && depth < PCI_NAME_LEVELS && row.id == wanted[depth])
            found[depth++] = row.name;
    }
    return {found[CLASS], found[SUBCLASS], found[PROGIF]};
}

pci_loc_name::pci_loc_name(pci_device_loc loc)
{
    snprintk(text, sizeof(text), "%04x:%02x:%02x.%x", loc.seg, loc.bus, loc.dev, loc.func);
}

void pci_dump_device_info(pci_device_loc loc, const pci_device_basic_info &nfo)
{
    const auto [class_name, subclass, progif] = pci_find_device_class_name(nfo);
    const char *vendor = pci_find_vendor_name(nfo.vendor_id);
    const pci_loc_name at(loc);

    // With a known vendor, most lines have "vendor: " before the description.
    const char *who = vendor ? vendor : "";
    const char *colon = vendor ? ": " : "";

    if (progif && vendor)
        printk("PCI: %s: %s: %s %s\n", at.text, vendor, subclass, progif);
    else if (progif)
        printk("PCI: %s: %s (%s)\n", at.text, subclass, progif);
    else if (subclass || (class_name && !nfo.subclass_id))
        printk("PCI: %s: %s%s%s\n", at.text, who, colon, subclass ? subclass : class_name);
    else if (class_name)
        printk("PCI: %s: %s%s%s (subclass: %#x)\n", at.text, who, colon, class_name,
               nfo.subclass_id);
    else if (vendor)
        printk("PCI: %s: vendor: %s, class: %#x, subclass: %#x\n", at.text, vendor, nfo.class_id,
               nfo.subclass_id);
    else
        printk("PCI: %s: class: %#x, subclass: %#x\n", at.text, nfo.class_id, nfo.subclass_id);
}

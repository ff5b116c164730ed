// The functions as directories in "/syst/pci", each with a link from its class in "/syst/hw".

#include "pci_int.h"

#include <zomek/modules/sysfs.h>

static constexpr sysobj_prop prop_vendor_id = {"vendor_id", &sysobj_ptype_ro_ulong_hex_literal},
                             prop_device_id = {"device_id", &sysobj_ptype_ro_ulong_hex_literal},
                             prop_class_id = {"class_id", &sysobj_ptype_ro_ulong_hex_literal},
                             prop_subclass_id = {"subclass_id", &sysobj_ptype_ro_ulong_hex_literal},
                             prop_progif_id = {"progif_id", &sysobj_ptype_ro_ulong_hex_literal},
                             prop_rev_id = {"rev_id", &sysobj_ptype_ro_ulong_hex_literal},
                             prop_multi_func = {"multi_func", &sysobj_ptype_ro_ulong_literal},
                             prop_class_name = {"class_name", &sysobj_ptype_ro_string_literal},
                             prop_subclass_name = {"subclass_name",
                                                   &sysobj_ptype_ro_string_literal},
                             prop_progif_name = {"progif_name", &sysobj_ptype_ro_string_literal},
                             prop_vendor_name = {"vendor_name", &sysobj_ptype_ro_string_literal};

// The order is shared with pci_create_obj_for_device(), which passes one value for each of these
// in the same sequence. An entry added or moved here needs the same change in that call. The null
// ends the list.
static constexpr const sysobj_prop *pci_device_props[] = {
    &prop_vendor_id,     &prop_device_id,   &prop_class_id,    &prop_subclass_id,
    &prop_progif_id,     &prop_rev_id,      &prop_multi_func,  &prop_class_name,
    &prop_subclass_name, &prop_progif_name, &prop_vendor_name, nullptr,
};

static constexpr sysobj_type pci_device_sysobj_type = {"pci_device", pci_device_props};

static constexpr struct {
    u8 class_id;
    sysobj *dir;
} hardware_classes[] = {
    {0x01, &sysfs_storage_obj}, {0x02, &sysfs_network_obj}, {0x03, &sysfs_display_obj},
    {0x04, &sysfs_media_obj},   {0x06, &sysfs_bridge_obj},  {0x07, &sysfs_comm_obj},
    {0x08, &sysfs_genp_obj},    {0x09, &sysfs_input_obj},   {0x0C, &sysfs_serbus_obj},
    {0x0D, &sysfs_wifi_obj},    {0x11, &sysfs_sigproc_obj},
};

// Always gives a directory, so the caller can link without a check: class 0x0C gives
// sysfs_serbus_obj, while 0x05, which has no row, falls through to sysfs_other_obj.
static sysobj *hardware_class_dir(u8 class_id)
{
    for (const auto &row : hardware_classes)
        if (row.class_id == class_id)
            return row.dir;
    return &sysfs_other_obj;
}

// Takes a new object, or the null of one that could not be made.
static bool register_or_destroy(sysobj *parent, const char *name, sysobj *obj)
{
    // Callers can hand over the result of a create call unchecked, and a failed allocation then
    // looks the same to them as a failed registration.
    if (!obj)
        return false;

    const bool registered = sysfs_register_obj(nullptr, parent, name, obj) == 0;
    // Nothing else holds an object that did not get into the tree, so it is destroyed here. After
    // false, the caller must not touch it again.
    if (!registered)
        sysfs_destroy_unregistered_obj(obj);
    return registered;
}

static int pci_create_obj_for_device(sysobj *dir_sysfs_pci, const pci_device &dev)
{
    const pci_device_basic_info &nfo = dev.nfo;
    const pci_device_names names = pci_find_device_class_name(nfo);
    // The location is unique to a function, so it serves as the directory's name: segment 0, bus
    // 0, device 31, function 2 becomes "0000:00:1f.2".
    const pci_loc_name name(dev.loc);

    // The values match pci_device_props by position. A name that was not found is passed on as
    // null.
    sysobj *obj = sysfs_create_obj(&pci_device_sysobj_type, nullptr, sysfs_literal(nfo.vendor_id),
                                   sysfs_literal(nfo.device_id), sysfs_literal(nfo.class_id),
                                   sysfs_literal(nfo.subclass_id), sysfs_literal(nfo.progif_id),
                                   sysfs_literal(nfo.rev_id), sysfs_literal(nfo.is_multi_func()),
                                   names.class_name, names.subclass_name, names.progif_name,
                                   pci_find_vendor_name(nfo.vendor_id));

    if (!register_or_destroy(dir_sysfs_pci, name.text, obj))
        return -ENOMEM;
    // The link comes last because its target has to be registered first. If linking fails, the
    // directory stays and the error goes up.
    return sysfs_symlink_obj(nullptr, hardware_class_dir(nfo.class_id), name.text, obj);
}

// Has to run after discovery, since it walks pci_device_list as it stands. The first error ends
// the walk and leaves the earlier directories in place; init_pci() only prints it, so the devices
// found remain usable.
int pci_create_sysfs_view()
{
    sysobj *dir_sysfs_pci = sysfs_create_empty_obj();
    if (!register_or_destroy(&sysfs_root_obj, "pci", dir_sysfs_pci))
        return -ENOMEM;

    for (const pci_device &dev : list_of<&pci_device::node>(pci_device_list))
        if (int rc = pci_create_obj_for_device(dir_sysfs_pci, dev))
            return rc;
    return 0;
}

// The directories of the mirror: one for each object that is not a method.

#include "acpi_sysfs.h"

#include "battery.h"

#include <zomek/common/assert.h>
#include <zomek/common/string.h>
#include <zomek/modules/acpi.h>

// Builds a sysfs directory for an ACPI object when the namespace walk reaches it, under the
// directory of its parent. Object and directory refer to each other: extra holds the handle, and
// the sysobj is attached to the object as data, with acpi_sysobj_data_dtor both as the key to find
// it by and as the function that clears extra when the object goes. register_acpi_root_in_sysfs
// has to run first, because dir_acpi_root takes the objects whose parent has no mirror.
// create_mirror chooses the set of files by the object's type.
static constexpr sysobj_prop prop_type{"type", &sysobj_ptype_ro_string_literal};
static constexpr sysobj_prop prop_methods{"methods", &acpi_prop_type_methods_ro};
static constexpr sysobj_prop prop_value{"value", &acpi_prop_type_generic_ro};

static constexpr sysobj_prop prop_device_type{"device_type", &sysobj_ptype_ro_string_literal};
static constexpr sysobj_prop prop_power_unit{"power_unit", &sysobj_ptype_ro_string_literal};
static constexpr sysobj_prop prop_design{"design_capacity", &sysobj_ptype_ro_ulong_literal};
static constexpr sysobj_prop prop_capacity{"capacity", &acpi_prop_type_generic_ro};
static constexpr sysobj_prop prop_remaining{"rem_capacity", &acpi_prop_type_generic_ro};
static constexpr sysobj_prop prop_discharging{"discharging", &acpi_prop_type_generic_ro};
static constexpr sysobj_prop prop_charging{"charging", &acpi_prop_type_generic_ro};
static constexpr sysobj_prop prop_critical{"critical_level", &acpi_prop_type_generic_ro};
static constexpr sysobj_prop prop_rate{"present_rate", &acpi_prop_type_generic_ro};

// Null ends the list. sysfs_create_obj is given one data argument for each property, in this
// order, so a list and the calls that use it must change together.
static constexpr const sysobj_prop *basic_props[] = {&prop_type, &prop_methods, nullptr};
static constexpr const sysobj_prop *data_props[] = {&prop_type, &prop_value, nullptr};
static constexpr const sysobj_prop *battery_props[] = {
    &prop_type,     &prop_methods,  &prop_device_type, &prop_power_unit,
    &prop_design,   &prop_capacity, &prop_remaining,   &prop_discharging,
    &prop_charging, &prop_critical, &prop_rate,        nullptr,
};

static constexpr sysobj_type acpi_basic_sysobj_type{"acpi_basic", basic_props};
static constexpr sysobj_type acpi_data_sysobj_type{"acpi_data", data_props};
static constexpr sysobj_type acpi_device_sysobj_type{"acpi_device", basic_props};
static constexpr sysobj_type acpi_battery_sysobj_type{"acpi_battery", battery_props};

static sysobj *dir_acpi_root;

const char *acpi_type_name(acpi_object_type type)
{
    static constexpr const char *acpi_types_str[] = {
        "unknown",   "integer", "string",       "buffer",     "package",      "field_unit",
        "device",    "event",   "method",       "mutex",      "region",       "power",
        "processor", "thermal", "buffer_field", "ddb_handle", "debug_object",
    };
    // Entry 0, "unknown", also serves types beyond the table.
    return acpi_types_str[type < ARRAY_SIZE(acpi_types_str) ? type : ACPI_TYPE_ANY];
}

acpi_status register_acpi_root_in_sysfs()
{
    dir_acpi_root = sysfs_create_empty_obj();
    if (!dir_acpi_root)
        return AE_NO_MEMORY;

    if (sysfs_register_obj(nullptr, &sysfs_root_obj, "acpi", dir_acpi_root)) {
        sysfs_destroy_unregistered_obj(dir_acpi_root);
        // Null again, so that the variable does not keep a destroyed directory.
        dir_acpi_root = nullptr;
        return AE_NO_MEMORY;
    }
    return AE_OK;
}

// The directory stays when its object goes, and its files read as empty.
static void acpi_sysobj_data_dtor(acpi_handle obj, void *data)
{
    auto *s_obj = static_cast<sysobj *>(data);
    ASSERT(s_obj->extra == obj);
    s_obj->extra = nullptr;
}

// Null means that the object has no directory, which callers take as an ordinary answer and not as
// an error.
static sysobj *mirror_of(acpi_handle object)
{
    void *data;
    return AcpiGetData(object, acpi_sysobj_data_dtor, &data) ? nullptr
                                                             : static_cast<sysobj *>(data);
}

// What cannot be read now shows as unknown.
static sysobj *create_battery_mirror(acpi_handle device)
{
    acpi_battery_basic_info info;
    (void)acpi_battery_get_basic_info(device, &info);

    // The arguments match battery_props one for one: "_BIF/2u" feeds capacity, "_BST/2u"
    // rem_capacity, bits 0 to 2 of _BST's element 0 discharging, charging and critical_level, and
    // "_BST/1u" present_rate. Unit and design capacity are fixed here, while these are evaluated
    // at each read.
    return sysfs_create_obj(&acpi_battery_sysobj_type, nullptr, "device", nullptr, "battery",
                            info.power_unit, sysfs_literal(info.design_capacity), "_BIF/2u",
                            "_BST/2u", "_BST/0:0", "_BST/0:1", "_BST/0:2", "_BST/1u");
}

static sysobj *create_mirror(acpi_handle object, acpi_object_type type, const char *name)
{
    const char *type_name = acpi_type_name(type);

    switch (type) {
    case ACPI_TYPE_INTEGER:
        // As an integer, such an id is a packed EISA id and is printed decoded; one given as a
        // string takes the ordinary path below.
        if (!strcmp(name, "_HID") || !strcmp(name, "_CID"))
            return sysfs_create_obj(&acpi_data_sysobj_type, nullptr, "EISAID", ":E");
        [[fallthrough]];
    case ACPI_TYPE_STRING:
    case ACPI_TYPE_BUFFER:
    case ACPI_TYPE_PACKAGE:
        return sysfs_create_obj(&acpi_data_sysobj_type, nullptr, type_name, nullptr);
    case ACPI_TYPE_DEVICE:
        if (acpi_is_battery(object))
            return create_battery_mirror(object);
        return sysfs_create_obj(&acpi_device_sysobj_type, nullptr, type_name, nullptr);
    default:
        return sysfs_create_obj(&acpi_basic_sysobj_type, nullptr, type_name, nullptr);
    }
}

static acpi_status add_mirror(sysobj *dir, const char *name, acpi_handle object, sysobj *mirror)
{
    // Set before the mirror can be reached from either side: the destructor asserts that extra is
    // the handle, and the files read it.
    mirror->extra = object;
    if (const acpi_status status = AcpiAttachData(object, acpi_sysobj_data_dtor, mirror)) {
        print_acpi_failure("AcpiAttachData", nullptr, status);
        return status;
    }

    if (sysfs_register_obj(nullptr, dir, name, mirror)) {
        // The caller destroys the mirror on failure, so the object must not keep a pointer to it.
        AcpiDetachData(object, acpi_sysobj_data_dtor);
        return AE_NO_MEMORY;
    }
    return AE_OK;
}

acpi_status register_acpi_obj_in_sysfs(acpi_handle object, acpi_object_type type)
{
    if (type == ACPI_TYPE_METHOD)
        return AE_OK;

    char name[8];
    acpi_handle parent;
    if (AcpiGetName(object, name) || AcpiGetParent(object, &parent))
        return AE_BAD_PARAMETER;

    // A top-level object's parent is the namespace root, which the walk does not visit and which
    // therefore has no mirror.
    sysobj *dir = mirror_of(parent);
    if (!dir)
        dir = dir_acpi_root;

    // An object and its aliases share one directory, under whichever name the walk met first.
    if (sysobj *existing = mirror_of(object))
        return sysfs_symlink_obj(nullptr, dir, name, existing) ? AE_NO_MEMORY : AE_OK;

    sysobj *mirror = create_mirror(object, type, name);
    if (!mirror)
        return AE_NO_MEMORY;

    // ACPI pads short names with underscores to four characters. Only the last character is looked
    // at: "BAT_" becomes "BAT".
    if (name[3] == '_')
        name[3] = '\0';

    // The data belongs to the object itself, and comes back to the destructor with its handle.
    acpi_status status = AcpiGetHandle(object, "", &object);
    if (!status)
        status = add_mirror(dir, name, object, mirror);
    // A failed add_mirror leaves the mirror neither attached nor registered, so it can be
    // destroyed here.
    if (status) {
        sysfs_destroy_unregistered_obj(mirror);
        return status;
    }

    // A battery is also linked under sysfs_power_obj. If that fails, the error is returned but the
    // directory made above stays.
    if (mirror->type == &acpi_battery_sysobj_type &&
        sysfs_symlink_obj(nullptr, &sysfs_power_obj, name, mirror))
        return AE_ERROR;
    return AE_OK;
}

/*
 * Finds batteries during the namespace walk and works out their charge on request. A constructor
 * registers on_battery_cb with acpi_is_battery as its filter, and the callback adds a node to
 * batteries_list if the device's _BIF can be read. acpi_get_all_batteries_charge_per_mille later
 * goes through that list, evaluates _BIF and _BST anew and averages the results. The design
 * capacity kept in a node dates from the walk.
 */
#include "battery.h"

#include "acpi_block.h"

#include <zomek/common/errno.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/modules/acpi.h>

enum : u32 {
    BIF_POWER_UNIT,
    BIF_DESIGN_CAPACITY,
    BIF_MIN_LENGTH = 3
};
enum : u32 {
    BST_REMAINING_CAPACITY = 2,
    BST_LENGTH = 4
};

struct acpi_battery {
    list_node node;
    acpi_handle handle;
    acpi_battery_basic_info info;
};

// Filled by the namespace walk, and only read afterwards.
static constinit list batteries_list = empty_list(batteries_list);

// False, with `out` untouched, unless the object is a package with an integer there.
static bool get_number(const acpi_object &package, u32 index, u32 *out)
{
    const acpi_object *element = acpi_element(package, index);
    if (!element || element->type != ACPI_TYPE_INTEGER)
        return false;
    *out = u32(element->integer);
    return true;
}

bool acpi_is_battery(acpi_handle device)
{
    return acpi_has_method(device, "_BIF") && acpi_has_method(device, "_BST") &&
           acpi_has_method(device, "_STA");
}

acpi_status acpi_battery_get_basic_info(acpi_handle device, acpi_battery_basic_info *info)
{
    static constexpr const char *POWER_UNITS[] = {"mWh", "mAh"};

    *info = {};
    acpi_block<acpi_object> bif;
    if (const acpi_status status = AcpiEvaluateObject(device, info->method, bif.out()))
        return status;
    // Too short a package is no error: the defaults set above stand.
    if (bif->length < BIF_MIN_LENGTH)
        return AE_OK;

    // The unit is an index, 0 for mWh and 1 for mAh; another value leaves power_unit null.
    if (u32 unit; get_number(*bif, BIF_POWER_UNIT, &unit) && unit < ARRAY_SIZE(POWER_UNITS))
        info->power_unit = POWER_UNITS[unit];
    get_number(*bif, BIF_DESIGN_CAPACITY, &info->design_capacity);
    return AE_OK;
}

static acpi_status batter_get_last_charge_cap(acpi_handle device,
                                              const acpi_battery_basic_info *info, u32 *capacity)
{
    acpi_block<acpi_object> bif;
    if (const acpi_status status = AcpiEvaluateObject(device, info->method, bif.out()))
        return status;
    return get_number(*bif, info->last_full_capacity_index, capacity) ? AE_OK : AE_TYPE;
}

// Measures against the last full charge, not the design capacity: 3000 left of 4000 gives 750.
// More than the last full charge counts as 1000, and a full charge of 0 gives 0. The product is
// taken in 64 bits, since 1000 times a capacity above 4294967 does not fit in 32.
static acpi_status acpi_battery_get_charge_per_mille(const acpi_battery *battery, u32 *per_mille)
{
    if (!battery->info.design_capacity)
        return AE_NOT_EXIST;

    u32 full, remaining;
    if (const acpi_status status =
            batter_get_last_charge_cap(battery->handle, &battery->info, &full))
        return status;
    if (full == BATTERY_UNKNOWN_CAPACITY)
        return AE_NOT_EXIST;

    acpi_block<acpi_object> bst;
    if (const acpi_status status = AcpiEvaluateObject(battery->handle, "_BST", bst.out()))
        return status;
    if (bst->length < BST_LENGTH || !get_number(*bst, BST_REMAINING_CAPACITY, &remaining))
        return AE_TYPE;
    if (remaining == BATTERY_UNKNOWN_CAPACITY)
        return AE_NOT_EXIST;

    *per_mille = full ? u32(u64(min(remaining, full)) * 1000 / full) : 0;
    return AE_OK;
}

static int errno_of(acpi_status status)
{
    switch (status) {
    // An unknown capacity arrives as AE_NOT_EXIST, so the caller sees the same error as on a
    // machine without batteries.
    case AE_NOT_EXIST:
        return -ENOENT;
    case AE_TYPE:
        return -EPROTOTYPE;
    case AE_NO_MEMORY:
        return -ENOMEM;
    default:
        return -EIO;
    }
}

int acpi_get_all_batteries_charge_per_mille(u32 *per_mille)
{
    u32 sum = 0, count = 0;

    for (const acpi_battery &battery : list_of<&acpi_battery::node>(batteries_list)) {
        if (!battery.info.design_capacity)
            continue;

        u32 charge = 0;
        // One battery that cannot be read fails the whole query, and the caller's per_mille stays
        // untouched.
        if (const acpi_status status = acpi_battery_get_charge_per_mille(&battery, &charge))
            return errno_of(status);
        sum += charge;
        count++;
    }

    // This also guards the division below. The mean is unweighted: 800 and 500 give 650, whatever
    // the two capacities.
    if (!count)
        return -ENOENT;
    *per_mille = sum / count;
    return 0;
}

static acpi_status on_battery_cb(acpi_handle device, const acpi_device_info *, void *)
{
    auto *battery = kzalloc_obj<acpi_battery>();
    if (!battery)
        return AE_NO_MEMORY;

    battery->handle = device;
    // The call begins by storing the defaults, so a design capacity that the firmware does not
    // tell ends up as unknown, not as the 0 of an empty bay.
    if (const acpi_status status = acpi_battery_get_basic_info(device, &battery->info)) {
        kfree_obj(battery);
        return status;
    }
    list_add_tail(&batteries_list, &battery->node);
    return AE_OK;
}

[[gnu::constructor]] static void __reg_batteries_cbs()
{
    // Static, because the list links the node itself and the walk comes after this function has
    // returned.
    static acpi_reg_per_object_cb_node batteries = {.cb = on_battery_cb, .filter = acpi_is_battery};
    acpi_reg_per_object_cb(&batteries);
}

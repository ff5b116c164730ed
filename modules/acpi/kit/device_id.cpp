/*
 * Spells the ids of a device as text, and recognizes a PCI host bridge by them. read_id evaluates
 * a child object, and a spell function then turns the result into a string in place.
 * AcpiGetObjectInfo does this for the rows of ID_KINDS, adding up the lengths, and then packs the
 * structure and its strings into one allocation. is_pci_host_bridge compares _HID and then _CID,
 * both spelled in the same way.
 */
#include "device_id.h"

#include <zomek/common/string.h>

#include "convert.h"
#include "evaluation.h"

// Three letters of five bits and four hexadecimal digits, stored big-endian.
void AcpiExEisaIdToString(char (&text)[8], u64 compressed_id)
{
    // 0x030AD041 is swapped to 0x41D00A03. The shifts by 26, 21 and 16 give 16, 14 and 16, which
    // is PNP, and the low half adds 0A03.
    const u32 id = __builtin_bswap32(u32(compressed_id));
    for (u32 i = 0; i < 3; i++)
        text[i] = char('@' + (id >> (26 - 5 * i) & 0x1f));
    *aml::write_digits(text + 3, id & 0xffff, 16, 4) = '\0';
}

namespace aml {

// Each of these turns what an id's object gave into a string, or fails.

static acpi_status spell_hardware_id(value &id)
{
    if (id.type != kind::integer)
        return id.type == kind::string ? AE_OK : AE_TYPE;

    char text[8];
    AcpiExEisaIdToString(text, id.number);
    return make_string(text, id);
}

static acpi_status spell_unique_id(value &id)
{
    // The kind is tested first because to_decimal_string would also accept a buffer.
    return id.type == kind::integer || id.type == kind::string ? to_decimal_string(id) : AE_TYPE;
}

// Class, subclass and programming interface, two digits each.
static acpi_status spell_class_code(value &id)
{
    if (id.type != kind::package || id.as<package>()->count < 3)
        return AE_TYPE;

    // Six digits leave the seventh character as the NUL. The parts 1, 6 and 1 give 010601.
    char text[7] = {};
    for (u32 i = 0; i < 3; i++) {
        const value &part = id.as<package>()->elements[i];
        if (part.type != kind::integer)
            return AE_TYPE;
        write_digits(text + 2 * i, u8(part.number), 16, 2);
    }
    return make_string(text, id);
}

static bool read_id(const node *device, name_seg name, value &id)
{
    node *n = find_child(device, name);
    // A missing object and a failed evaluation look alike to the callers.
    return n && !evaluate(n, id);
}

static bool names_host_bridge(value &id)
{
    return !spell_hardware_id(id) && (!strcmp(id.as<bytes>()->text(), "PNP0A03") ||
                                      !strcmp(id.as<bytes>()->text(), "PNP0A08"));
}

bool is_pci_host_bridge(const node *device)
{
    value id;
    if (read_id(device, seg("_HID"), id) && names_host_bridge(id))
        return true;
    // Also reached when _HID was read but names something else; id is simply reused.
    if (!read_id(device, seg("_CID"), id))
        return false;
    if (id.type != kind::package)
        return names_host_bridge(id);

    // The elements are respelled in place, which is harmless since evaluate gave a private copy.
    // One that cannot be spelled counts as no match.
    for (u32 i = 0; i < id.as<package>()->count; i++)
        if (names_host_bridge(id.as<package>()->elements[i]))
            return true;
    return false;
}

static constexpr struct {
    name_seg name;
    acpi_status (*spell)(value &);
    acpi_valid_id flag;
    acpi_device_id acpi_device_info::*member;
} ID_KINDS[] = {
    {seg("_HID"), spell_hardware_id, ACPI_VALID_HID, &acpi_device_info::hardware_id},
    {seg("_UID"), spell_unique_id, ACPI_VALID_UID, &acpi_device_info::unique_id},
    {seg("_CLS"), spell_class_code, ACPI_VALID_CLS, &acpi_device_info::class_code},
};

} // namespace aml

using namespace aml;

// An id that cannot be had is just not valid.
acpi_status AcpiGetObjectInfo(acpi_handle object, acpi_device_info **out)
{
    if (!object)
        return AE_BAD_PARAMETER;

    const interpreter_guard locked;
    const node *n = dealias(object);

    acpi_device_info info{.type = public_type(n->content), .is_alias = n != object};
    const bool has_ids = info.type == ACPI_TYPE_DEVICE || info.type == ACPI_TYPE_PROCESSOR;
    // Holds the strings from the pass that measures them to the pass that copies them.
    value ids[ARRAY_SIZE(ID_KINDS)];
    size_t size = sizeof(info);

    for (u32 i = 0; has_ids && i < ARRAY_SIZE(ids); i++) {
        const auto &row = ID_KINDS[i];
        if (read_id(n, row.name, ids[i]) && !row.spell(ids[i])) {
            info.valid |= row.flag;
            // The length includes the NUL, so a valid id never has length zero, and the copying
            // loop can skip the rest by that.
            size += (info.*row.member).length = u32(strlen(ids[i].as<bytes>()->text()) + 1);
        }
    }

    *out = static_cast<acpi_device_info *>(AcpiOsAllocate(size));
    if (!*out)
        return AE_NO_MEMORY;

    // The strings start right behind the structure.
    char *text = reinterpret_cast<char *>(*out + 1);
    for (u32 i = 0; i < ARRAY_SIZE(ids); i++) {
        if (acpi_device_id &id = info.*ID_KINDS[i].member; id.length) {
            id.string = static_cast<char *>(memcpy(text, ids[i].as<bytes>()->data, id.length));
            text += id.length;
        }
    }
    **out = info;
    return AE_OK;
}

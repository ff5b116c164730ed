// Evaluating an object for the kernel, and flattening the result into one block that it owns.

#include <zomek/common/arith.h>
#include <zomek/common/string.h>

#include "convert.h"
#include "evaluation.h"

using namespace aml;

bool AcpiGbl_DisableAutoRepair;

// Batteries' firmware is known to return fields too wide for an integer, or digits, as numbers.
static void repair(name_seg name, const value &result)
{
    const u32 numbers = name == seg("_BIF") ? 9 : name == seg("_BST") ? 4 : 0;
    if (result.type != kind::package)
        return;

    const package &p = *result.as<package>();
    for (u32 i = 0; i < min(numbers, p.count); i++)
        if (p.elements[i].is_bytes())
            to_integer(p.elements[i]);
}

// These two recurse no deeper than evaluate()'s copy did.

// The bytes that a value needs besides its own acpi_object.
static size_t extra_size(const value &v)
{
    if (v.is_bytes())
        return align_up<size_t>(v.as<bytes>()->size + 1, alignof(acpi_object));
    if (v.type != kind::package)
        return 0;

    size_t size = 0;
    for (u32 i = 0; i < v.as<package>()->count; i++)
        size += sizeof(acpi_object) + extra_size(v.as<package>()->elements[i]);
    return size;
}

static void flatten(const value &v, acpi_object &out, u8 *&room)
{
    out = {.type = public_type(v), .integer = v.number};

    if (v.is_bytes()) {
        out.length = v.as<bytes>()->size;
        out.buffer = static_cast<u8 *>(memcpy(room, v.as<bytes>()->data, out.length + 1));
        room += extra_size(v);
    } else if (v.type == kind::package) {
        auto *elements = reinterpret_cast<acpi_object *>(room);
        out.length = v.as<package>()->count;
        out.elements = elements;
        room += out.length * sizeof(acpi_object);
        for (u32 i = 0; i < out.length; i++)
            flatten(v.as<package>()->elements[i], elements[i], room);
    }
}

acpi_status AcpiEvaluateObject(acpi_handle object, const char *path, acpi_object **result)
{
    const interpreter_guard locked;

    const ref<node> n = lookup_text(object ? dealias(object) : root, path ? path : "");
    if (!n)
        return AE_NOT_FOUND;

    value v;
    TRY(evaluate(n, v));
    if (!AcpiGbl_DisableAutoRepair)
        repair(n->name, v);

    *result = static_cast<acpi_object *>(AcpiOsAllocate(sizeof(acpi_object) + extra_size(v)));
    if (!*result)
        return AE_NO_MEMORY;

    u8 *room = reinterpret_cast<u8 *>(*result + 1);
    flatten(v, **result, room);
    return AE_OK;
}

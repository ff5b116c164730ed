#include "value.h"

#include <zomek/common/string.h>

namespace aml {

u32 integer_bytes = 8;

void value::set(kind new_type, counted *new_object, u64 new_number)
{
    type = new_type;
    number = new_number;
    object = new_object;
}

void value::set_integer(u64 integer)
{
    set(kind::integer, nullptr, integer_bytes == 4 ? u32(integer) : integer);
}

package::~package()
{
    for (u32 i = 0; i < count; i++)
        elements[i].~value();
    deallocate(elements, count * sizeof(value));
}

acpi_status make_bytes(kind type, u64 size, value &out, const void *data)
{
    if (size > MAX_OBJECT_BYTES)
        return AE_LIMIT;

    const ref<bytes> made = make<bytes>();
    if (!made)
        return AE_NO_MEMORY;

    made->size = u32(size);
    made->data = static_cast<u8 *>(allocate(made->size + 1));
    if (!made->data)
        return AE_NO_MEMORY;

    if (data)
        memcpy(made->data, data, made->size);
    out.set(type, made);
    return AE_OK;
}

acpi_status make_string(const char *text, value &out)
{
    return make_bytes(kind::string, strlen(text), out, text);
}

acpi_status make_package(u64 count, value &out)
{
    if (count > MAX_OBJECT_BYTES / sizeof(value))
        return AE_LIMIT;

    const ref<package> made = make<package>();
    if (!made)
        return AE_NO_MEMORY;

    if (count) {
        made->elements = static_cast<value *>(allocate(size_t(count) * sizeof(value)));
        if (!made->elements)
            return AE_NO_MEMORY;
    }
    while (made->count < count)
        new (&made->elements[made->count++]) value;

    out.set(kind::package, made);
    return AE_OK;
}

acpi_status duplicate(value &v, u32 depth)
{
    if (v.is_bytes())
        return make_bytes(v.type, v.as<bytes>()->size, v, v.as<bytes>()->data);
    if (v.type != kind::package)
        return AE_OK;
    if (depth == MAX_PACKAGE_DEPTH)
        return AE_AML_TOO_DEEP;

    const ref<package> original = v.as<package>();
    TRY(make_package(original->count, v));

    for (u32 i = 0; i < original->count; i++) {
        value &element = v.as<package>()->elements[i];
        element = original->elements[i];
        TRY(duplicate(element, depth + 1));
    }
    return AE_OK;
}

acpi_status unshare(value &v)
{
    return v.object && v.object->refs > 1 ? duplicate(v) : AE_OK;
}

} // namespace aml

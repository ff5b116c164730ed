// AML's values. An integer is held in place; everything else is a counted object that values share
// until a store makes a copy.

#pragma once

#include "heap.h"
#include "status.h"

namespace aml {

enum class kind : u8 {
    none = ACPI_TYPE_ANY,
    integer = ACPI_TYPE_INTEGER,
    string = ACPI_TYPE_STRING,   // bytes
    buffer = ACPI_TYPE_BUFFER,   // bytes
    package = ACPI_TYPE_PACKAGE, // package

    // Only a node of the namespace holds one of these.
    field_unit = ACPI_TYPE_FIELD_UNIT, // field
    device = ACPI_TYPE_DEVICE,
    event = ACPI_TYPE_EVENT,   // event
    method = ACPI_TYPE_METHOD, // method
    mutex = ACPI_TYPE_MUTEX,   // mutex
    region = ACPI_TYPE_REGION, // region
    power = ACPI_TYPE_POWER,
    processor = ACPI_TYPE_PROCESSOR,
    thermal = ACPI_TYPE_THERMAL,
    buffer_field = ACPI_TYPE_BUFFER_FIELD, // field
    debug = ACPI_TYPE_DEBUG_OBJECT,        // (the exception: it has no node)
    scope = ACPI_TYPE_SCOPE,
    alias, // node

    // References. Where the object has parts, `number` says which.
    node_ref,     // node
    variable_ref, // package: the locals and arguments of a call
    element_ref,  // package
    byte_ref,     // bytes
    late_name,    // late_name: a package element that is looked up when it is read
};

struct value {
    kind type = kind::none;
    u64 number = 0;
    ref<counted> object; // assigned last, as it may be what kept the source alive

    // The comments on `kind` say which T goes with which type.
    template <typename T>
    T *as() const
    {
        return static_cast<T *>(object.get());
    }

    bool is_bytes() const { return type == kind::string || type == kind::buffer; }
    bool is_data() const { return type >= kind::integer && type <= kind::package; }
    bool is_field() const { return type == kind::field_unit || type == kind::buffer_field; }
    bool is_reference() const { return type >= kind::node_ref; }

    // These three replace the whole value.
    void set(kind new_type, counted *new_object, u64 new_number = 0);
    void set_integer(u64 integer);
    void set_boolean(bool truth) { set_integer(truth ? ~0ull : 0); }
};

// The type as the kernel is told it.
inline acpi_object_type public_type(const value &v)
{
    return v.type > kind::scope ? ACPI_TYPE_REFERENCE : acpi_object_type(v.type);
}

// The size never changes, so a field or reference checked against it once stays inside.
struct bytes : counted {
    u8 *data = nullptr; // followed by a NUL that `size` does not count
    u32 size = 0;

    const char *text() const { return reinterpret_cast<const char *>(data); }
    ~bytes() { deallocate(data, size + 1); }
};

// Packages form trees: an element is always a private copy, and never a reference to an element
// or variable. That leaves no cycle for the reference counts to miss.
struct package : counted {
    value *elements = nullptr;
    u32 count = 0;
    bool expired = false; // these were the variables of a call that has returned

    ~package();
};

// Copying recurses, so packages nested deeper than this cannot be copied.
constexpr u32 MAX_PACKAGE_DEPTH = 8;

// 4 when the DSDT's revision is below 2, else 8.
extern u32 integer_bytes;

// A string or buffer of zeros, or of a copy of `data`.
acpi_status make_bytes(kind type, u64 size, value &out, const void *data = nullptr);
acpi_status make_string(const char *text, value &out);
acpi_status make_package(u64 count, value &out);

// Replaces a string, buffer or package by a copy that shares nothing with it.
acpi_status duplicate(value &v, u32 depth = 0);

// The same, except that a temporary, which nobody else holds, is as good as its copy.
acpi_status unshare(value &v);

} // namespace aml

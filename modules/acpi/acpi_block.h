// Ownership of what the kit allocates for its caller: a result, or an object's information.

#pragma once

#include <zomek/modules/acpi_os.h>

template <typename T>
class acpi_block : noncopyable {
public:
    ~acpi_block()
    {
        if (block_)
            AcpiOsFree(block_);
    }

    // For the kit to fill in, once.
    T **out() { return &block_; }

    const T &operator*() const { return *block_; }
    const T *operator->() const { return block_; }

private:
    T *block_ = nullptr;
};

// Null unless the object is a package with such an element.
inline const acpi_object *acpi_element(const acpi_object &package, u32 index)
{
    const bool exists = package.type == ACPI_TYPE_PACKAGE && index < package.length;
    return exists ? &package.elements[index] : nullptr;
}

// Reading AML's encodings: numbers, lengths and names. No read goes past the stream's end.

#pragma once

#include "status.h"

namespace aml {

// Four characters of a name, as they lie in memory.
using name_seg = u32;

// "_S5" gives the segment _S5_.
constexpr name_seg seg(const char *text)
{
    name_seg name = 0;
    for (u32 i = 0; i < 4; i++)
        name |= u32(u8(*text && *text != '.' ? *text++ : '_')) << (8 * i);
    return name;
}

// A NameString. The segments stay in their table, which outlives the namespace.
struct name_path {
    const u8 *segments = nullptr;
    u8 count = 0;
    u8 carets = 0; // how many scopes to climb first
    bool absolute = false;

    name_seg operator[](u32 index) const;
};

struct stream {
    const u8 *pos = nullptr;
    const u8 *end = nullptr;

    bool at_end() const { return pos >= end; }
    bool at_name() const;

    // Takes the next byte if it is this one.
    bool accept(u8 byte);

    acpi_status skip(size_t bytes);
    acpi_status read_byte(u8 &out);
    acpi_status read_integer(u32 bytes, u64 &out);
    acpi_status read_name(name_path &out);

    // A PkgLength as a plain number, and as the place where the term that holds it ends.
    acpi_status read_length(u32 &out);
    acpi_status read_extent(const u8 *&term_end);
};

} // namespace aml

// Fields: named runs of bits in a buffer or, in units of an access width, in hardware.

#pragma once

#include "region.h"

namespace aml {

// What a write puts in the bits of a unit that are not the field's.
enum class update_rule : u8 {
    preserve,
    write_as_ones,
    write_as_zeros
};

struct field : counted {
    u32 bit_offset = 0;
    u32 bit_length = 0;
    u8 unit_bytes = 1;
    update_rule rule = update_rule::preserve;
    bool locks = false;         // takes the global lock
    bool always_buffer = false; // even when it would fit an integer
    u8 indirections = 0;        // how many fields deep an access goes

    //               storage          selector
    // buffer field  string, buffer   -
    // Field         region           -
    // BankField     region           is set to `bank`
    // IndexField    field_unit       is set to the unit's offset
    value storage;
    ref<field> selector;
    u64 bank = 0;
};

// The caller holds a reference to the field, since these may run AML.
acpi_status read_field(const field &f, value &out);
acpi_status write_field(const field &f, value source);

} // namespace aml

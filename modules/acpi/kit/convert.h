// Conversions between integers, strings and buffers. Each works in place, reads through a reference
// first, and gives AE_AML_OPERAND_TYPE for any other kind of value.

#pragma once

#include "value.h"

namespace aml {

// The implicit conversions, which operators and stores apply on their own.
acpi_status to_integer(value &v);
acpi_status to_buffer(value &v);
acpi_status to_string(value &v);
acpi_status convert_to(kind type, value &v);

// The explicit ones that differ from them.
acpi_status to_integer_explicit(value &v);
acpi_status to_decimal_string(value &v);
acpi_status to_hex_string(value &v);

// Writes at least `min_digits` digits, in upper case, and returns where they end.
char *write_digits(char *out, u64 number, u32 base, u32 min_digits);

} // namespace aml

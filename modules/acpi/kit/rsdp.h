// The root pointer, and the two helpers that every reader of firmware's memory needs.

#pragma once

#include "status.h"

namespace aml {

// 0 for an intact table.
u8 checksum(const void *data, size_t length);

// False for address 0 and for memory that cannot be mapped.
bool copy_from_physical(void *out, u64 paddr, size_t length);

// The addresses of the two root tables; 0 for one that is not given.
acpi_status read_rsdp(u64 paddr, u64 &rsdt, u64 &xsdt);

} // namespace aml

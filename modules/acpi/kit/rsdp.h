// The root pointer, and the two helpers that every reader of firmware's memory needs.

#pragma once

#include "status.h"

namespace aml {

// The root pointer that the firmware leaves in the BIOS areas.
struct [[gnu::packed]] rsdp {
    char signature[8];
    u8 checksum;
    char oem_id[6];
    u8 revision;
    u32 rsdt;

    // From revision 2 on.
    u32 length;
    u64 xsdt;
    u8 extended_checksum;
    u8 reserved[3];
};
static_assert(sizeof(rsdp) == 36);

// 0 for an intact table.
u8 checksum(const void *data, size_t length);

// False for address 0 and for memory that cannot be mapped.
bool copy_from_physical(void *out, u64 paddr, size_t length);

// The addresses of the two root tables; 0 for one that is not given.
acpi_status read_rsdp(u64 paddr, u64 &rsdt, u64 &xsdt);

} // namespace aml

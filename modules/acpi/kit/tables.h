// The firmware's tables: found from the RSDP, and kept mapped until AcpiTerminate.

#pragma once

#include "stream.h"
#include "value.h"

namespace aml {

struct table {
    table *next = nullptr;
    const acpi_table_header *header = nullptr;
    u32 length = 0; // as checked; the header's own could be overwritten through a region
    u64 paddr = 0;  // where it is mapped from; 0 if it is not
    value image;    // the storage of one that AML has loaded
    bool loaded = false;

    bool is(const char *signature) const;
    stream code() const;
};

// In the order found. Later ones are only appended, and AcpiGetTable does not see those.
extern table *tables;

// An empty OEM id or table id matches any.
table *find_table(const char *signature, const char *oem_id, const char *oem_table_id);

// Keeps a copy of the image, unless an equal table is known already.
acpi_status add_table_from_aml(const bytes &image, table *&out);

void forget_tables();

} // namespace aml

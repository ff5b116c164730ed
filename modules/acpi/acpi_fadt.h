// The module's use of the FADT; the queries themselves are in the public header.

#pragma once

void acpi_read_fadt();

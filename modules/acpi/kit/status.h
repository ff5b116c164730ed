// How failures travel inside the kit.

#pragma once

#include <zomek/modules/acpi_os.h>

// Hands any status but AE_OK on to the caller. Firmware can make nearly every step fail.
#define TRY(expression)                                \
    do {                                               \
        if (const acpi_status failure_ = (expression)) \
            return failure_;                           \
    } while (0)

namespace aml {

// What %llx prints. A u64 is only a long on a 64-bit host.
using ull = unsigned long long;

// The status's name, for messages; never null.
const char *status_name(acpi_status status);

} // namespace aml

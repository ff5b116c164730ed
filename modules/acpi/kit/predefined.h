// The names that exist before any table is loaded.

#pragma once

#include "status.h"

namespace aml {

acpi_status create_predefined_names();

} // namespace aml

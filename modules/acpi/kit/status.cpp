// The names of statuses, error messages and the function trace.

#include "status.h"

u32 AcpiDbgLevel;

const char *AcpiUtValidateException(acpi_status status)
{
    static constexpr struct {
        acpi_status status;
        const char *name;
    } names[] = {
#define X(name, code) {name, #name},
        ACPI_STATUS_LIST(X)
#undef X
    };

    for (const auto &row : names)
        if (row.status == status)
            return row.name;
    return nullptr;
}

const char *aml::status_name(acpi_status status)
{
    const char *name = AcpiUtValidateException(status);
    return name ? name : "an unknown status";
}

void AcpiError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    AcpiOsPrintf("ACPI: error: ");
    AcpiOsVprintf(format, args);
    va_end(args);
}

void AcpiUtTrace(const char *module, const char *function)
{
    if (AcpiDbgLevel & ACPI_LV_FUNCTIONS)
        AcpiOsPrintf("ACPI: %s: %s\n", module, function);
}

void AcpiUtExit(const char *module, const char *function)
{
    if (AcpiDbgLevel & ACPI_LV_FUNCTIONS)
        AcpiOsPrintf("ACPI: %s: %s returns\n", module, function);
}

void AcpiUtStatusExit(const char *module, const char *function, acpi_status status)
{
    if (AcpiDbgLevel & ACPI_LV_FUNCTIONS)
        AcpiOsPrintf("ACPI: %s: %s returns %s\n", module, function, aml::status_name(status));
}

void AcpiUtValueExit(const char *module, const char *function, u64 value)
{
    if (AcpiDbgLevel & ACPI_LV_FUNCTIONS)
        AcpiOsPrintf("ACPI: %s: %s returns %#llx\n", module, function, aml::ull(value));
}

void AcpiUtPtrExit(const char *module, const char *function, const void *pointer)
{
    if (AcpiDbgLevel & ACPI_LV_FUNCTIONS)
        AcpiOsPrintf("ACPI: %s: %s returns %p\n", module, function, pointer);
}

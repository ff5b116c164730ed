// The kernel's side of the ACPI kit: what the files that implement its AcpiOs services share.

#pragma once

#include <zomek/common/errno.h>
#include <zomek/modules/acpi_os.h>

acpi_status osl_init_malloc();
acpi_status osl_init_tasks();
acpi_status osl_init_irqs();

// A kernel function's result, as the status of the service that called it.
inline acpi_status osl_status_of(int rc)
{
    switch (rc) {
    case 0:
        return AE_OK;
    case -EINVAL:
    case -ERANGE:
        return AE_BAD_PARAMETER;
    case -ETIME:
        return AE_TIME;
    case -EDQUOT:
        return AE_LIMIT;
    default:
        return AE_ERROR;
    }
}

// Tells the kit's function trace of a service's entry and exit. A result passes through one of the
// three members on its way out.
class [[nodiscard]] osl_trace : noncopyable {
public:
    explicit osl_trace(const char *module, const char *function = __builtin_FUNCTION());
    ~osl_trace();

    acpi_status status(acpi_status result);
    u64 value(u64 result);
    void *pointer(void *result);

private:
    const char *module_;
    const char *function_;
    bool has_result_ = false;
};

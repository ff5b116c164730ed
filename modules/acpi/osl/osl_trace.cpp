#include "osl.h"

osl_trace::osl_trace(const char *module, const char *function)
    : module_(module), function_(function)
{
    AcpiUtTrace(module_, function_);
}

osl_trace::~osl_trace()
{
    if (!has_result_)
        AcpiUtExit(module_, function_);
}

acpi_status osl_trace::status(acpi_status result)
{
    has_result_ = true;
    AcpiUtStatusExit(module_, function_, result);
    return result;
}

u64 osl_trace::value(u64 result)
{
    has_result_ = true;
    AcpiUtValueExit(module_, function_, result);
    return result;
}

void *osl_trace::pointer(void *result)
{
    has_result_ = true;
    AcpiUtPtrExit(module_, function_, result);
    return result;
}

// The kit's start-up, its way to the tables, time, output, and the hooks that this kernel leaves
// unused: it overrides nothing and has no AML debugger.

#include "osl.h"

#include <zomek/common/assert.h>
#include <zomek/kernel/clock.h>
#include <zomek/kernel/printk.h>
#include <zomek/modules/acpi.h>

#include <initializer_list>

static constexpr char MODULE[] = "osl_misc";

static u32 boot_acpi_root_ptr;

void acpi_set_root_pointer(u32 paddr)
{
    boot_acpi_root_ptr = paddr;
}

acpi_status AcpiOsInitialize()
{
    osl_trace trace{MODULE};
    for (const auto init : {osl_init_malloc, osl_init_tasks, osl_init_irqs})
        if (const acpi_status status = init())
            return trace.status(status);
    return trace.status(AE_OK);
}

acpi_status AcpiOsTerminate()
{
    return osl_trace{MODULE}.status(AE_OK);
}

u64 AcpiOsGetRootPointer()
{
    osl_trace trace{MODULE};
    return trace.value(boot_acpi_root_ptr ? boot_acpi_root_ptr : AcpiFindRootPointer());
}

acpi_status AcpiOsPredefinedOverride(const char *, const char **text)
{
    *text = nullptr;
    return osl_trace{MODULE}.status(AE_OK);
}

acpi_status AcpiOsTableOverride(const acpi_table_header *, const acpi_table_header **other)
{
    *other = nullptr;
    return osl_trace{MODULE}.status(AE_OK);
}

acpi_status AcpiOsPhysicalTableOverride(const acpi_table_header *, u64 *paddr, u32 *length)
{
    *paddr = 0;
    *length = 0;
    return osl_trace{MODULE}.status(AE_OK);
}

u64 AcpiOsGetTimer()
{
    return osl_trace{MODULE}.value(get_sys_time() / 100);
}

// These two are not traced, since the trace is printed through them.

void AcpiOsVprintf(const char *format, va_list args)
{
    vprintk(format, args);
}

void AcpiOsPrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    AcpiOsVprintf(format, args);
    va_end(args);
}

void AcpiOsRedirectOutput(void *)
{
    osl_trace trace{MODULE};
    printk("AcpiOsRedirectOutput ignored\n");
}

acpi_status AcpiOsSignal(u32 function, const void *info)
{
    osl_trace trace{MODULE};

    if (function == ACPI_SIGNAL_FATAL) {
        const auto *fatal = static_cast<const acpi_fatal_info *>(info);
        panic("ACPI: fatal signal. Type: 0x%x, Code: 0x%x, Arg: 0x%x\n", fatal->type, fatal->code,
              fatal->argument);
    }
    if (function != ACPI_SIGNAL_BREAKPOINT)
        panic("ACPI: unknown signal: %u\n", function);

    printk("ACPI: breakpoint: %s\n", static_cast<const char *>(info));
    printk("ACPI: ignoring the breakpoint\n");
    return trace.status(AE_OK);
}

acpi_status AcpiOsEnterSleep(u8 state, u32 control_a, u32 control_b)
{
    osl_trace trace{MODULE};
    printk("ACPI sleep: %u, 0x%x, 0x%x\n", state, control_a, control_b);
    return trace.status(AE_OK);
}

acpi_status AcpiOsInitializeDebugger()
{
    return osl_trace{MODULE}.status(AE_OK);
}

void AcpiOsTerminateDebugger()
{
    osl_trace trace{MODULE};
}

void AcpiOsTracePoint(u32, bool, const u8 *, const char *)
{
    osl_trace trace{MODULE};
}

acpi_status AcpiOsGetLine(char *, u32, u32 *)
{
    NOT_IMPLEMENTED();
}

acpi_status AcpiOsWaitCommandReady()
{
    NOT_IMPLEMENTED();
}

acpi_status AcpiOsNotifyCommandComplete()
{
    NOT_IMPLEMENTED();
}

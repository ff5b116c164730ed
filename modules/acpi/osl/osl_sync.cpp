// Locks and semaphores for the kit. With one processor, a lock is just the interrupt flag.

#include "osl.h"

#include <zomek/common/errno.h>
#include <zomek/kernel/arch/interrupt_flag.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/sync.h>
#include <zomek/kernel/timer.h>

static constexpr char MODULE[] = "osl_sync";

acpi_status AcpiOsCreateLock(acpi_spinlock *out)
{
    osl_trace trace{MODULE};
    if (!out)
        return trace.status(AE_BAD_PARAMETER);
    *out = nullptr;
    return trace.status(AE_OK);
}

void AcpiOsDeleteLock(acpi_spinlock)
{
    osl_trace trace{MODULE};
}

ulong AcpiOsAcquireLock(acpi_spinlock)
{
    osl_trace trace{MODULE};
    const ulong flags = are_interrupts_enabled() ? EFLAGS_IF : 0;
    disable_interrupts_forced();
    return ulong(trace.value(flags));
}

void AcpiOsReleaseLock(acpi_spinlock, ulong flags)
{
    osl_trace trace{MODULE};
    if (flags & EFLAGS_IF)
        enable_interrupts_forced();
}

acpi_status AcpiOsCreateSemaphore(u32 max_units, u32 initial_units, acpi_semaphore *out)
{
    osl_trace trace{MODULE};

    const int max = max_units == ACPI_NO_UNIT_LIMIT ? INT32_MAX : int(max_units);
    if (max < 0 || int(initial_units) < 0 || !out)
        return trace.status(AE_BAD_PARAMETER);

    auto *sem = kalloc_obj<ksem>();
    if (!sem)
        return trace.status(AE_NO_MEMORY);

    ksem_init(sem, int(initial_units), max);
    *out = sem;
    return trace.status(AE_OK);
}

acpi_status AcpiOsDeleteSemaphore(acpi_semaphore handle)
{
    osl_trace trace{MODULE};
    if (!handle)
        return trace.status(AE_BAD_PARAMETER);

    auto *sem = static_cast<ksem *>(handle);
    ksem_destroy(sem);
    kfree_obj(sem);
    return trace.status(AE_OK);
}

acpi_status AcpiOsWaitSemaphore(acpi_semaphore handle, u32 units, u16 timeout_ms)
{
    osl_trace trace{MODULE};
    if (!handle || int(units) < 0)
        return trace.status(AE_BAD_PARAMETER);

    const int ticks =
        timeout_ms == ACPI_WAIT_FOREVER ? KSEM_WAIT_FOREVER : int(timeout_ms / MS_PER_TICK);
    return trace.status(osl_status_of(ksem_wait(static_cast<ksem *>(handle), int(units), ticks)));
}

acpi_status AcpiOsSignalSemaphore(acpi_semaphore handle, u32 units)
{
    osl_trace trace{MODULE};
    if (!handle || int(units) < 0)
        return trace.status(AE_BAD_PARAMETER);
    return trace.status(osl_status_of(ksem_signal(static_cast<ksem *>(handle), int(units))));
}

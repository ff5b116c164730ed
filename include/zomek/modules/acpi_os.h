// What the ACPI kit asks of the system it runs on. The kernel's answers are in modules/acpi/osl,
// the host tests' in tests/unit/acpi.

#pragma once

#include <cstdarg>

#include <zomek/modules/acpi_kit.h>

// Start-up and tables

acpi_status AcpiOsInitialize();
acpi_status AcpiOsTerminate();

// The physical address of the RSDP, 0 for none. A system that was not told where it is can answer
// with the kit's search of the BIOS areas, AcpiFindRootPointer.
u64 AcpiOsGetRootPointer();
u64 AcpiFindRootPointer();

// Chances to replace the text of a predefined name, or a table. Null and 0 keep the original.
acpi_status AcpiOsPredefinedOverride(const char *name, const char **text);
acpi_status AcpiOsTableOverride(const acpi_table_header *table, const acpi_table_header **other);
acpi_status AcpiOsPhysicalTableOverride(const acpi_table_header *table, u64 *paddr, u32 *length);

// Memory. Widths are in bits.

void *AcpiOsAllocate(size_t size);
void AcpiOsFree(void *block);

void *AcpiOsMapMemory(u64 paddr, size_t length);
void AcpiOsUnmapMemory(const void *vaddr, size_t length);
acpi_status AcpiOsGetPhysicalAddress(const void *vaddr, u64 *paddr);
bool AcpiOsReadable(const void *vaddr, size_t length);
bool AcpiOsWritable(const void *vaddr, size_t length);

acpi_status AcpiOsReadMemory(u64 paddr, u64 *value, u32 width);
acpi_status AcpiOsWriteMemory(u64 paddr, u64 value, u32 width);

// Hardware

acpi_status AcpiOsReadPort(u64 port, u32 *value, u32 width);
acpi_status AcpiOsWritePort(u64 port, u32 value, u32 width);

struct acpi_pci_id {
    u16 segment;
    u16 bus;
    u16 device;
    u16 function;
};

acpi_status AcpiOsReadPciConfiguration(const acpi_pci_id *id, u32 reg, u64 *value, u32 width);
acpi_status AcpiOsWritePciConfiguration(const acpi_pci_id *id, u32 reg, u64 value, u32 width);

using acpi_interrupt_handler = int (*)(void *context);

acpi_status AcpiOsInstallInterruptHandler(u32 irq, acpi_interrupt_handler handler, void *context);
acpi_status AcpiOsRemoveInterruptHandler(u32 irq, acpi_interrupt_handler handler);

// The last word before the two PM1 control registers are written; anything but AE_OK is a veto.
acpi_status AcpiOsEnterSleep(u8 state, u32 control_a, u32 control_b);

// A lock keeps the interrupt handler out; a semaphore puts threads to sleep.

using acpi_spinlock = void *;
using acpi_semaphore = void *;

constexpr u32 ACPI_NO_UNIT_LIMIT = 0xffffffff;
constexpr u16 ACPI_WAIT_FOREVER = 0xffff;

acpi_status AcpiOsCreateLock(acpi_spinlock *out);
void AcpiOsDeleteLock(acpi_spinlock lock);
ulong AcpiOsAcquireLock(acpi_spinlock lock);
void AcpiOsReleaseLock(acpi_spinlock lock, ulong flags);

acpi_status AcpiOsCreateSemaphore(u32 max_units, u32 initial_units, acpi_semaphore *out);
acpi_status AcpiOsDeleteSemaphore(acpi_semaphore handle);
acpi_status AcpiOsWaitSemaphore(acpi_semaphore handle, u32 units, u16 timeout_ms);
acpi_status AcpiOsSignalSemaphore(acpi_semaphore handle, u32 units);

// Time and threads

constexpr u64 ACPI_TIMER_PER_MS = 10'000;

void AcpiOsSleep(u64 ms);
void AcpiOsStall(u32 us);
u64 AcpiOsGetTimer(); // in units of 100 ns
u64 AcpiOsGetThreadId();

enum acpi_execute_type : u32 {
    OSL_GLOBAL_LOCK_HANDLER,
    OSL_NOTIFY_HANDLER,
    OSL_GPE_HANDLER,
    OSL_DEBUGGER_MAIN_THREAD,
    OSL_DEBUGGER_EXEC_THREAD,
};

// Has a thread call the function soon. The interrupt handler uses it too.
acpi_status AcpiOsExecute(acpi_execute_type type, void (*function)(void *), void *context);
void AcpiOsWaitEventsComplete();

// Output, signals and the hooks of an AML debugger

[[gnu::format(printf, 1, 2)]] void AcpiOsPrintf(const char *format, ...);
void AcpiOsVprintf(const char *format, va_list args);
void AcpiOsRedirectOutput(void *destination);

enum : u32 {
    ACPI_SIGNAL_FATAL,      // with an acpi_fatal_info
    ACPI_SIGNAL_BREAKPOINT, // with a message
};

struct acpi_fatal_info {
    u32 type;
    u32 code;
    u32 argument;
};

acpi_status AcpiOsSignal(u32 function, const void *info);

acpi_status AcpiOsInitializeDebugger();
void AcpiOsTerminateDebugger();
void AcpiOsTracePoint(u32 type, bool begin, const u8 *aml, const char *path);
acpi_status AcpiOsGetLine(char *buffer, u32 size, u32 *length);
acpi_status AcpiOsWaitCommandReady();
acpi_status AcpiOsNotifyCommandComplete();

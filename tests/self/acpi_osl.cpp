// The ACPI kit's services: firmware memory is mapped writable and whole, and deferred work can
// neither queue itself to death nor overflow its ring.

#include "support.h"

#include <zomek/common/atomic.h>
#include <zomek/common/string.h>
#include <zomek/kernel/preempt.h>
#include <zomek/modules/acpi_os.h>

static constexpr u64 PAGE = 4096;

// The FACS lies in memory that the firmware keeps for itself, and has a lock that AML writes.
static void check_firmware_memory()
{
    const u64 facs = AcpiGbl_FADT.x_facs ? AcpiGbl_FADT.x_facs : AcpiGbl_FADT.facs;
    ASSERT(facs);

    auto *mapped = static_cast<volatile u32 *>(AcpiOsMapMemory(facs, 64));
    ASSERT(mapped && !memcmp(const_cast<u32 *>(mapped), "FACS", 4));
    mapped[1] = mapped[1];
    AcpiOsUnmapMemory(const_cast<u32 *>(mapped), 64);

    u64 length = 0;
    ASSERT(AcpiOsReadMemory(facs + 4, &length, 32) == AE_OK && length >= 64);
    ASSERT(AcpiOsWriteMemory(facs + 4, length, 32) == AE_OK);

    // Eight bytes across the end of the page are two pages, the second as it is on its own.
    const u64 page_end = (facs | (PAGE - 1)) + 1;
    const auto *across = static_cast<const u8 *>(AcpiOsMapMemory(page_end - 4, 8));
    const auto *next = static_cast<const u8 *>(AcpiOsMapMemory(page_end, 4));
    ASSERT(across && next && !memcmp(across + 4, next, 4));
    AcpiOsUnmapMemory(across, 8);
    AcpiOsUnmapMemory(next, 4);

    // Device registers lie beyond the linear map: the HPET's first one names its vendor.
    const acpi_table_header *hpet;
    if (AcpiGetTable("HPET", 1, &hpet) == AE_OK) {
        acpi_generic_address registers;
        memcpy(&registers, reinterpret_cast<const u8 *>(hpet) + 40, sizeof(registers));
        AcpiPutTable(hpet);
        u64 capabilities = 0;
        ASSERT(AcpiOsReadMemory(registers.address, &capabilities, 32) == AE_OK);
        printk("ACPI: HPET at %#llx, capabilities %#llx\n", registers.address, capabilities);
        ASSERT(capabilities >> 16 && capabilities >> 16 != 0xffff);
    }

    // Nothing at or beyond 4 GB can be reached, nor a range that ends there.
    ASSERT(!AcpiOsMapMemory(1ull << 32, 16));
    ASSERT(!AcpiOsMapMemory(0xfffff000, 0x2000));
    ASSERT(AcpiOsReadMemory(1ull << 32, &length, 32) != AE_OK);
}

static u32 jobs_run;

static void counting_job(void *)
{
    atomic_fetch_add(&jobs_run, 1);
}

// As a GPE method does when it notifies.
static void job_that_queues_a_job(void *)
{
    counting_job(nullptr);
    ASSERT(AcpiOsExecute(OSL_NOTIFY_HANDLER, counting_job, nullptr) == AE_OK);
}

static void check_deferred_work()
{
    jobs_run = 0;
    ASSERT(AcpiOsExecute(OSL_GPE_HANDLER, job_that_queues_a_job, nullptr) == AE_OK);
    AcpiOsWaitEventsComplete();
    ASSERT(atomic_load(&jobs_run) == 2);

    // Without preemption the worker cannot empty its ring while it is filled.
    jobs_run = 0;
    u32 queued = 0;
    acpi_status status;
    {
        preempt_guard no_preempt;
        while (!(status = AcpiOsExecute(OSL_NOTIFY_HANDLER, counting_job, nullptr)))
            queued++;
    }
    ASSERT(status == AE_NO_MEMORY && queued > 0);
    AcpiOsWaitEventsComplete();
    ASSERT(atomic_load(&jobs_run) == queued);
    printk("ACPI: %u events were queued before the ring was full\n", queued);
}

SELF_TEST(acpi_osl, se_short)
{
    check_firmware_memory();
    check_deferred_work();
    se_end();
}

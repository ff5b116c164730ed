// What the FADT says about the machine, and the two ways out that it describes: reset and
// power-off.

#include "acpi_fadt.h"

#include <zomek/common/assert.h>
#include <zomek/kernel/arch/interrupt_flag.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/timer.h>
#include <zomek/modules/acpi.h>
#include <zomek/modules/pci.h>

// All 0 on a machine without the table.
static u8 acpi_fadt_revision;
static u16 acpi_iapc_boot_arch;
static u32 acpi_fadt_flags;

void acpi_read_fadt()
{
    const acpi_table_header *header;
    if (const acpi_status status = AcpiGetTable("FACP", 1, &header)) {
        if (status != AE_NOT_FOUND)
            print_acpi_failure("AcpiGetTable", "FADT", status);
        return;
    }

    // The kit's copy is whole even if the table is cut short.
    acpi_fadt_revision = header->revision;
    acpi_iapc_boot_arch = AcpiGbl_FADT.iapc_boot_arch;
    acpi_fadt_flags = AcpiGbl_FADT.flags;
    AcpiPutTable(header);
}

int acpi_is_8042_present()
{
    ASSERT(acpi_init_status >= ais_tables_initialized);
    return acpi_fadt_revision < 3 ? -1 : !!(acpi_iapc_boot_arch & ACPI_FADT_BOOT_8042);
}

int acpi_is_vga_text_mode_avail()
{
    ASSERT(acpi_init_status >= ais_tables_initialized);
    return acpi_fadt_revision < 4 ? -1 : !(acpi_iapc_boot_arch & ACPI_FADT_BOOT_NO_VGA);
}

// Such a register is always on bus 0, and its address packs three 16-bit numbers.
static void reset_through_pci(u64 address, u8 value)
{
    const pci_device_loc loc = {.dev = u16(address >> 32), .func = u16(address >> 16)};
    (void)pci_config_write(loc, u16(address), 8, value);
}

void acpi_reboot()
{
    printk("Performing ACPI reset...\n");

    if (acpi_fadt_revision < 2)
        return printk("ACPI reset failed: not supported (FADT too old)\n");
    if (!(acpi_fadt_flags & ACPI_FADT_RESET_REGISTER))
        return printk("ACPI reset failed: not supported\n");

    if (AcpiGbl_FADT.reset_register.space == ACPI_SPACE_PCI_CONFIG)
        reset_through_pci(AcpiGbl_FADT.reset_register.address, AcpiGbl_FADT.reset_value);
    else
        AcpiReset();

    // One second, without the timer: interrupts are off.
    for (int i = 0; i < 100; i++)
        delay_us(10'000);
    printk("ACPI reset failed for an unknown reason\n");
}

void acpi_poweroff()
{
    ASSERT(are_interrupts_enabled());

    if (const acpi_status status = AcpiEnterSleepStatePrep(ACPI_STATE_S5))
        return print_acpi_failure("AcpiEnterSleepStatePrep", nullptr, status);

    disable_interrupts_forced();
    print_acpi_failure("AcpiEnterSleepState", nullptr, AcpiEnterSleepState(ACPI_STATE_S5));
}

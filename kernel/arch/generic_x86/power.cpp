// Powering off and rebooting: by ACPI where it is up, and by older means where it is not.

#include <zomek/common/errno.h>
#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/ports.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/power.h>
#include <zomek/kernel/printk.h>
#include <zomek/modules/acpi.h>
#include <zomek/modules/kb8042.h>

constexpr u16 QEMU_EXIT_PORT = 0xF4;

static bool is_acpi_enabled()
{
    return get_acpi_init_status() >= ais_subsystem_enabled;
}

int debug_qemu_turn_off_machine()
{
    // A very early panic comes before anyone else has asked.
    if (!x86_cpu_features.initialized)
        get_cpu_features();

    if (!in_hypervisor())
        return -ENXIO;

    outb(QEMU_EXIT_PORT, 0);
    return -EIO;
}

void poweroff()
{
    printk("Halting the system...\n");

    if (is_acpi_enabled())
        acpi_poweroff();

    disable_interrupts_forced();
    debug_qemu_turn_off_machine();

    printk("System halted.\n");
    halt_forever();
}

void reboot()
{
    printk("Rebooting the machine...\n");
    disable_interrupts_forced();

    if (is_acpi_enabled() && !in_panic())
        acpi_reboot();

    i8042_reboot();
    panic("Unable to reboot the machine");
}

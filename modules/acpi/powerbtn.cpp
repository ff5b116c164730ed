// The power button and the lid. The chipset's own button turns the machine off; the notifications
// of button and lid devices are only logged.

#include <zomek/common/assert.h>
#include <zomek/kernel/power.h>
#include <zomek/kernel/printk.h>
#include <zomek/modules/acpi.h>
#include <zomek/modules/acpi_os.h>

// Powering off runs AML, which may sleep, so the interrupt leaves it to the events' worker.
static int acpi_fix_power_button_handler(void *)
{
    const auto job = [](void *) { poweroff(); };

    if (const acpi_status status = AcpiOsExecute(OSL_NOTIFY_HANDLER, job, nullptr))
        print_acpi_failure("AcpiOsExecute", "poweroff", status);
    return ACPI_INTERRUPT_HANDLED;
}

static void powerbtn_notify_handler(acpi_handle device, u32 value, void *)
{
    printk("ACPI: power button notify event, device: %p, val: %#x\n", device, value);
}

static void lidswitch_notify_handler(acpi_handle device, u32 value, void *)
{
    printk("ACPI: lid switch notify event, device: %p, val: %#x\n", device, value);
}

// A machine is still of use without its buttons, so these two never fail.

static acpi_status powerbtn_reg_fix_handlers(void *)
{
    if (const acpi_status status = AcpiInstallFixedEventHandler(
            ACPI_EVENT_POWER_BUTTON, acpi_fix_power_button_handler, nullptr))
        print_acpi_failure("AcpiInstallFixedEventHandler", nullptr, status);
    return AE_OK;
}

static acpi_status powerbtn_reg_notify_cb(acpi_handle device, const acpi_device_info *, void *ctx)
{
    const auto handler = reinterpret_cast<acpi_notify_handler_fn>(ctx);
    ASSERT(handler != NULL);

    if (const acpi_status status =
            AcpiInstallNotifyHandler(device, ACPI_ALL_NOTIFY, handler, nullptr))
        print_acpi_failure("AcpiInstallNotifyHandler", nullptr, status);
    return AE_OK;
}

[[gnu::constructor]] static void __reg_callbacks()
{
    static acpi_reg_callback_node fixed_button = {.cb = powerbtn_reg_fix_handlers};
    static acpi_reg_per_object_cb_node button_device = {
        .cb = powerbtn_reg_notify_cb,
        .ctx = reinterpret_cast<void *>(powerbtn_notify_handler),
        .hid = "PNP0C0C",
    };
    static acpi_reg_per_object_cb_node lid_device = {
        .cb = powerbtn_reg_notify_cb,
        .ctx = reinterpret_cast<void *>(lidswitch_notify_handler),
        .hid = "PNP0C0D",
    };

    acpi_reg_on_subsys_enabled_cb(&fixed_button);
    acpi_reg_per_object_cb(&button_device);
    acpi_reg_per_object_cb(&lid_device);
}

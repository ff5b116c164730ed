// The ACPI module: brings ACPI up in stages, powers off and resets the machine, and lets other code
// take part in its start-up. Tables and the namespace are reached through acpi_kit.h.

#pragma once

#include <zomek/common/list.h>
#include <zomek/modules/acpi_kit.h>

// The stages, in order. ais_failed is final.
enum : int {
    ais_failed = -1,
    ais_not_started,
    ais_tables_initialized, // AcpiGetTable and the FADT queries work; -noacpi stops here
    ais_tables_loaded,
    ais_subsystem_enabled, // power-off and reset work
    ais_fully_initialized,
};

extern int acpi_init_status;

inline int get_acpi_init_status()
{
    return acpi_init_status;
}

// For a boot loader that knows where the RSDP is; call before acpi_mod_init_tables().
void acpi_set_root_pointer(u32 paddr);

// The first stage, which kmain runs before there is a console. The module's init does the rest.
void acpi_mod_init_tables();

// 1 or 0, or -1 when the FADT is too old to tell. Only from ais_tables_initialized on.
int acpi_is_8042_present();
int acpi_is_vga_text_mode_avail();

// Each returns only when it failed. Power-off needs interrupts enabled, and may disable them.
void acpi_reboot();
void acpi_poweroff();

// The average charge of the batteries, in thousandths; -ENOENT when there is none to tell of.
// Runs AML, so it may sleep. Only at ais_fully_initialized.
[[nodiscard]] int acpi_get_all_batteries_charge_per_mille(u32 *per_mille);

// Callbacks run in the start-up thread, in the order in which they were registered. A node is
// registered before the module's init and stays for good.
struct acpi_reg_callback_node {
    list_node node;
    acpi_status (*cb)(void *ctx);
    void *ctx;
};

// Called for each device that has the ids given and passes the filter; null matches any.
struct acpi_reg_per_object_cb_node {
    list_node node;
    acpi_status (*cb)(acpi_handle device, const acpi_device_info *info, void *ctx);
    void *ctx;
    const char *hid;
    const char *uid;
    const char *cls;
    bool (*filter)(acpi_handle device);
};

// A failure of an on-subsystem-enabled callback shuts ACPI down; that of a full-init one is
// ignored.
void acpi_reg_on_subsys_enabled_cb(acpi_reg_callback_node *cbnode);
void acpi_reg_on_full_init_cb(acpi_reg_callback_node *cbnode);
void acpi_reg_per_object_cb(acpi_reg_per_object_cb_node *cbnode);

bool acpi_has_method(acpi_handle object, const char *name);

// "ERROR: func(arg) failed with: AE_..."; `arg` may be null.
void print_acpi_failure(const char *func, const char *arg, acpi_status status);

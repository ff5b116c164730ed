// Bringing ACPI up, stage by stage. No failure here is fatal: the machine goes on without ACPI.

#include "acpi_block.h"
#include "acpi_fadt.h"
#include "acpi_sysfs.h"

#include <zomek/common/string.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/module.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/uefi.h>
#include <zomek/modules/acpi.h>

// Takes ACPI from its tables to full operation and records in acpi_init_status how far it got.
// acpi_mod_init_tables has to run first; acpi_module_init then loads the tables, enables the
// subsystem, walks the namespace and calls back whoever registered. Callback nodes wait in three
// lists: one is used for matching devices during the walk, one after the walk, and one when the
// whole sequence has succeeded. A step that fails moves the status to failed, except the walk,
// whose failure is only logged.
int acpi_init_status = ais_not_started;

// Complete before the module's init, which is the only reader.
static constinit list on_subsystem_enabled_cb_list = empty_list(on_subsystem_enabled_cb_list);
static constinit list on_full_init_cb_list = empty_list(on_full_init_cb_list);
// Constant initialization has the list ready before constructors run, and the battery code
// registers from one.
static constinit list per_acpi_object_cb_list = empty_list(per_acpi_object_cb_list);

void acpi_reg_on_subsys_enabled_cb(acpi_reg_callback_node *cbnode)
{
    list_add_tail(&on_subsystem_enabled_cb_list, &cbnode->node);
}

void acpi_reg_on_full_init_cb(acpi_reg_callback_node *cbnode)
{
    list_add_tail(&on_full_init_cb_list, &cbnode->node);
}

// The node itself is linked in, not a copy, so it has to outlive the walk.
void acpi_reg_per_object_cb(acpi_reg_per_object_cb_node *cbnode)
{
    list_add_tail(&per_acpi_object_cb_list, &cbnode->node);
}

void print_acpi_failure(const char *func, const char *arg, acpi_status status)
{
    if (const char *name = AcpiUtValidateException(status))
        printk("ERROR: %s(%s) failed with: %s\n", func, arg ? arg : "", name);
    else
        printk("ERROR: %s(%s) failed with: %d\n", func, arg ? arg : "", status);
}

bool acpi_has_method(acpi_handle object, const char *name)
{
    // Any object of that name will do; its type is not looked at.
    acpi_handle child;
    return AcpiGetHandle(object, name, &child) == AE_OK;
}

static bool succeeded(const char *func, acpi_status status)
{
    if (status)
        print_acpi_failure(func, nullptr, status);
    return !status;
}

// Announces a step first, so that the log of a machine that hangs says where.
static bool run_step(const char *name, acpi_status (*step)())
{
    printk("ACPI: %s\n", name);
    return succeeded(name, step());
}

#define RUN_STEP(function) run_step(#function, function)

void acpi_mod_init_tables()
{
    ASSERT(acpi_init_status == ais_not_started);

    AcpiDbgLevel = ACPI_LV_INIT | ACPI_LV_DEBUG_OBJECT | ACPI_LV_EVENTS;
    AcpiGbl_DisableAutoRepair = !uefi_rt_addr;

    if (!RUN_STEP(AcpiInitializeSubsystem) || !RUN_STEP(AcpiInitializeTables)) {
        acpi_init_status = ais_failed;
        return;
    }
    acpi_init_status = ais_tables_initialized;
    // The FADT queries assert that this stage was reached, and answer from what is read here.
    acpi_read_fadt();
}

static bool id_matches(const char *wanted, bool present, const acpi_device_id &id)
{
    // A null pattern matches any device, while a wanted id never matches a device that lacks one.
    // A node with three null ids leaves the choice to its filter, as the battery one does.
    return !wanted || (present && !strncmp(wanted, id.string, id.length));
}

static acpi_status call_per_object_cbs(acpi_handle device, const acpi_device_info &info)
{
    for (const auto &n : list_of<&acpi_reg_per_object_cb_node::node>(per_acpi_object_cb_list)) {
        if (id_matches(n.hid, info.valid & ACPI_VALID_HID, info.hardware_id) &&
            id_matches(n.uid, info.valid & ACPI_VALID_UID, info.unique_id) &&
            id_matches(n.cls, info.valid & ACPI_VALID_CLS, info.class_code) &&
            (!n.filter || n.filter(device))) {
            // The first callback to fail keeps the rest of the list from seeing this device.
            if (const acpi_status status = n.cb(device, &info, n.ctx))
                return status;
        }
    }
    return AE_OK;
}

// A failure ends the walk, so one object's troubles are no failure unless memory has run out.
static acpi_status visit(acpi_handle object)
{
    acpi_block<acpi_device_info> info;
    if (const acpi_status status = AcpiGetObjectInfo(object, info.out())) {
        print_acpi_failure("AcpiGetObjectInfo", nullptr, status);
        return status;
    }

    const bool is_device = info->type == ACPI_TYPE_DEVICE && !info->is_alias;
    // Aliases are left out, so a device with a second name is not offered to the callbacks again.
    // After a failure other than lack of memory, the object still gets its place in sysfs.
    if (is_device && call_per_object_cbs(object, *info) == AE_NO_MEMORY)
        return AE_NO_MEMORY;
    return register_acpi_obj_in_sysfs(object, info->type) == AE_NO_MEMORY ? AE_NO_MEMORY : AE_OK;
}

// Depth first, parents before children.
static acpi_status acpi_walk_ns()
{
    printk("ACPI: walk through all objects in the namespace\n");
    if (const acpi_status status = register_acpi_root_in_sysfs())
        return status;

    // The search lists the children of parent that come after child; two nulls start at the root.
    // Say A holds B and C: visiting A makes it the parent, B and C are found in turn, each
    // searched for children of its own, and the climb then sets child back to A to look for A's
    // next sibling.
    acpi_handle parent = nullptr, child = nullptr;
    for (;;) {
        if (acpi_handle next; !AcpiGetNextObject(ACPI_TYPE_ANY, parent, child, &next)) {
            if (const acpi_status status = visit(next))
                return status;
            parent = next;
            child = nullptr;
        } else {
            child = parent;
            // The root has no parent, so failing to climb from it means that the walk is complete.
            if (AcpiGetParent(child, &parent))
                return AE_OK;
        }
    }
}

static acpi_status call_on_subsys_enabled_cbs()
{
    printk("ACPI: Call on-subsys-enabled callbacks\n");
    for (const auto &n : list_of<&acpi_reg_callback_node::node>(on_subsystem_enabled_cb_list))
        if (const acpi_status status = n.cb(n.ctx))
            return status;
    return AE_OK;
}

// Results are ignored here: the status already says fully initialized, and nothing is rolled back.
static void call_on_full_init_cbs()
{
    printk("ACPI: Call on-full-init callbacks\n");
    for (const auto &n : list_of<&acpi_reg_callback_node::node>(on_full_init_cb_list))
        n.cb(n.ctx);
}

static void acpi_global_event_handler(u32 type, acpi_handle, u32 number, void *)
{
    if (type == ACPI_EVENT_TYPE_FIXED)
        printk("ACPI: fixed event #%u\n", number);
    else if (type == ACPI_EVENT_TYPE_GPE)
        printk("ACPI: got GPE #%u\n", number);
    else
        printk("ACPI: warning: unknown event type: %u\n", type);
}

static bool load_and_enable()
{
    ASSERT(acpi_init_status == ais_tables_initialized);
    if (!RUN_STEP(AcpiLoadTables))
        return false;
    acpi_init_status = ais_tables_loaded;

    ASSERT(is_preemption_enabled());
    if (!RUN_STEP(AcpiEnableSubsystem))
        return false;
    // shut_down_after_late_failure asserts this stage, so it is recorded before the steps that can
    // lead there.
    acpi_init_status = ais_subsystem_enabled;
    return true;
}

static bool finish_initialization()
{
    if (!RUN_STEP(AcpiInitializeObjects))
        return false;

    // The result is not used: a walk cut short leaves a partial mirror and some devices not
    // offered to callbacks, and initialization goes on.
    succeeded("acpi_walk_ns", acpi_walk_ns());

    if (!succeeded("call_on_subsys_enabled_cbs", call_on_subsys_enabled_cbs()) ||
        !succeeded("AcpiInstallGlobalEventHandler",
                   AcpiInstallGlobalEventHandler(acpi_global_event_handler, nullptr)))
        return false;

    acpi_init_status = ais_fully_initialized;
    return succeeded("AcpiUpdateAllGpes", AcpiUpdateAllGpes());
}

static void shut_down_after_late_failure()
{
    ASSERT(acpi_init_status >= ais_subsystem_enabled);
    acpi_init_status = ais_failed;
    RUN_STEP(AcpiTerminate);
}

static void acpi_module_init()
{
    // The status keeps the value that acpi_mod_init_tables gave it, so the FADT queries still
    // answer if the tables were initialized.
    if (kopt_noacpi) {
        printk("ACPI: don't load tables and switch to ACPI mode (-noacpi)\n");
        return;
    }

    // An earlier failure is tested first, because load_and_enable asserts that the table stage
    // succeeded.
    if (acpi_init_status == ais_failed || !load_and_enable())
        acpi_init_status = ais_failed;
    else if (!finish_initialization())
        shut_down_after_late_failure();
    else
        call_on_full_init_cbs();
}

static const module acpi_module = {.name = "acpi", .priority = 30, .init = acpi_module_init};
REGISTER_MODULE(acpi_module)

// The kit's stages of life, apart from finding the tables (tables.cpp) and the GPEs (gpe.cpp).

#include "events.h"
#include "hardware.h"
#include "interpreter.h"
#include "predefined.h"
#include "region.h"
#include "tables.h"

using namespace aml;

// There are no other threads yet, so the namespace needs no lock.
acpi_status AcpiInitializeSubsystem()
{
    TRY(AcpiOsInitialize());
    TRY(create_interpreter_lock());
    init_interpreter();
    integer_bytes = sizeof(u64);
    TRY(create_root());
    return create_predefined_names();
}

static acpi_status load(table &t)
{
    if (std::exchange(t.loaded, true))
        return AE_OK;

    const evaluation loading;
    const acpi_status status = run_table(t.code());
    if (loading.error_count)
        AcpiError("%u in all while loading %.4s %.8s\n", loading.error_count, t.header->signature,
                  t.header->oem_table_id);
    return status;
}

acpi_status AcpiLoadTables()
{
    const interpreter_guard locked;

    table *dsdt = find_table("DSDT", "", "");
    if (!dsdt)
        return AE_NO_ACPI_TABLES;

    if (dsdt->header->revision < 2)
        integer_bytes = sizeof(u32);
    map_global_lock();
    begin_startup();

    acpi_status status = load(*dsdt);
    for (table *t = tables; t && !status; t = t->next)
        if (t->is("SSDT") || t->is("PSDT"))
            status = load(*t);

    // Only a lack of memory stops a table, and the rest of the kernel needs that memory more.
    if (status)
        destroy_namespace();
    return status;
}

acpi_status AcpiEnableSubsystem()
{
    TRY(enter_acpi_mode());

    // In ACPI mode with nobody listening, the power button would be dead.
    const acpi_status status = start_events();
    if (status)
        leave_acpi_mode();
    return status;
}

static bool has_pci_region(const node *parent)
{
    for (const node *n = parent->first_child; n; n = n->next_sibling)
        if (n->content.type == kind::region &&
            n->content.as<region>()->space == ACPI_SPACE_PCI_CONFIG)
            return true;
    return false;
}

// Memory and I/O regions are always there; firmware waits to be told of the others.
static void connect_regions()
{
    constexpr u64 CONNECT = 1;
    const value args[] = {{kind::integer, ACPI_SPACE_PCI_CONFIG}, {kind::integer, CONNECT}};

    for (node *n = root; n; n = next_in_walk(n))
        if (has_pci_region(n))
            call_if_present(n, seg("_REG"), args, ARRAY_SIZE(args));
}

static bool has_ini_within(node *top)
{
    const node *beyond = next_in_walk(top, false);
    for (node *n = top; n != beyond; n = next_in_walk(n))
        if (n->name == seg("_INI"))
            return true;
    return false;
}

// Returns whether the device's children are to be looked at.
static bool initialize_device(node *device)
{
    constexpr u64 STA_PRESENT = 1 << 0, STA_FUNCTIONING = 1 << 3;

    // A _STA often needs hardware that has no driver here: ask none without a reason.
    if (!has_ini_within(device))
        return false;

    u64 status = STA_PRESENT;
    if (find_child(device, seg("_STA")) && evaluate_integer(device, seg("_STA"), status))
        return true;

    if (status & STA_PRESENT)
        call_if_present(device, seg("_INI"));
    return status & (STA_PRESENT | STA_FUNCTIONING);
}

acpi_status AcpiInitializeObjects()
{
    const interpreter_guard locked;
    if (!root)
        return AE_NOT_EXIST;

    // These two are where firmware learns which system it runs under, so they come first.
    const node *system_bus = find_child(root, seg("_SB"));
    call_if_present(root, seg("_INI"));
    call_if_present(system_bus, seg("_INI"));
    connect_regions();

    for (node *n = root; n;) {
        const kind type = n->content.type;
        const bool is_device =
            type == kind::device || type == kind::processor || type == kind::thermal;
        n = next_in_walk(n, !is_device || n == system_bus || initialize_device(n));
    }
    return AE_OK;
}

acpi_status AcpiTerminate()
{
    stop_events();
    leave_acpi_mode();
    {
        const interpreter_guard locked;
        destroy_namespace();
        unmap_global_lock();
        forget_tables();
        end_startup();
    }
    destroy_interpreter_lock();
    return AcpiOsTerminate();
}

// The ACPI kit on damaged firmware: an input is a DSDT, whatever its header says of its length.
// It is loaded, every method that it declares is called, and all of it has to be given back.

#include "tests/unit/acpi/toy_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modules/acpi/kit/namespace.h"

static constexpr u32 MAX_CALLS = 64;

static void call_every_method()
{
    std::vector<acpi_handle> methods;
    for (aml::node *n = aml::root; n && methods.size() < MAX_CALLS; n = aml::next_in_walk(n))
        if (n->content.type == aml::kind::method)
            methods.push_back(n);

    for (const acpi_handle method : methods) {
        acpi_object *result = nullptr;
        if (!AcpiEvaluateObject(method, nullptr, &result))
            AcpiOsFree(result);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    toy::image dsdt(sizeof(acpi_table_header));
    dsdt.insert(dsdt.end(), data, data + size);
    if (size >= sizeof(acpi_table_header))
        dsdt.erase(dsdt.begin(), dsdt.begin() + sizeof(acpi_table_header));

    auto *header = reinterpret_cast<acpi_table_header *>(dsdt.data());
    memcpy(header->signature, "DSDT", 4);
    header->length = u32(dsdt.size());

    toy::reset();
    toy::install_tables(dsdt, {});
    toy::machine.ms_per_timer_read = 1; // or a loop would take its seconds

    if (AcpiInitializeSubsystem() || AcpiInitializeTables())
        abort();
    if (!AcpiLoadTables()) {
        call_every_method();
        (void)AcpiInitializeObjects();
        toy::run_jobs();
    }
    AcpiTerminate();

    if (toy::machine.live_blocks) {
        fprintf(stderr, "%u blocks left after AcpiTerminate\n", toy::machine.live_blocks);
        abort();
    }
    return 0;
}

/*
 * Fills the empty namespace with the names that AML expects to find there, and answers _OSI in C++
 * instead of AML. create_predefined_names makes the shared objects first and then adds one node
 * after another under the root, so the root must exist by then. A call of _OSI lands in
 * builtin_osi, which leaves the decision to supports.
 */
#include "predefined.h"

#include <zomek/common/string.h>

#include "interpreter.h"

namespace aml {

// Firmware is tested with Windows and little else, and takes its least tried paths for a system
// that says it is anything else.
static constexpr const char *OS_NAME = "Microsoft Windows NT";
static constexpr u64 OS_REVISION = 2;

// Only what follows the prefix: "2015" here matches the query "Windows 2015".
static constexpr const char *WINDOWS_RELEASES[] = {
    "2000",   "2001",     "2001 SP1", "2001.1", "2001 SP2", "2001.1 SP1", "2006", "2006 SP1",
    "2006.1", "2006 SP2", "2009",     "2012",   "2013",     "2015",       "2016", "2017",
    "2017.2", "2018",     "2018.2",   "2019",   "2020",     "2021",       "2022",
};

static bool supports(const char *interface)
{
    constexpr char WINDOWS[] = "Windows ";

    // Without the prefix only this one interface is known. With it, the 8 characters are skipped
    // and the rest must match a release exactly, including case.
    if (strncmp(interface, WINDOWS, sizeof(WINDOWS) - 1))
        return !strcmp(interface, "Extended Address Space Descriptor");

    for (const char *release : WINDOWS_RELEASES)
        if (!strcmp(interface + sizeof(WINDOWS) - 1, release))
            return true;
    return false;
}

static acpi_status builtin_osi(operation &call)
{
    // The argument may be a variable or a name, so it is read first. Other types are refused, not
    // converted.
    TRY(resolve(call.args[0]));
    if (call.args[0].type != kind::string)
        return AE_AML_OPERAND_TYPE;
    call.result.set_boolean(supports(call.args[0].as<bytes>()->text()));
    return AE_OK;
}

acpi_status create_predefined_names()
{
    const ref<mutex> global_lock = make<mutex>();
    const ref<method> osi = make<method>();
    if (!global_lock || !osi)
        return AE_NO_MEMORY;

    global_lock->is_global = true;
    osi->builtin = builtin_osi;
    osi->arg_count = 1;

    const char *other_name = nullptr;
    value os_name;
    // The host may put another name in place of OS_NAME; null keeps the default.
    TRY(AcpiOsPredefinedOverride("_OS_", &other_name));
    TRY(make_string(other_name ? other_name : OS_NAME, os_name));

    const auto add = [](const char *name, kind type, counted *object = nullptr, u64 number = 0) {
        node *n;
        const acpi_status status = add_child(root, seg(name), n);
        if (!status)
            n->content.set(type, object, number);
        return status;
    };

    TRY(add("_GPE", kind::scope));
    TRY(add("_PR", kind::scope));
    TRY(add("_SB", kind::device));
    TRY(add("_SI", kind::scope));
    TRY(add("_TZ", kind::device));
    TRY(add("_REV", kind::integer, nullptr, OS_REVISION));
    TRY(add("_OS", kind::string, os_name.object));
    TRY(add("_GL", kind::mutex, global_lock));
    return add("_OSI", kind::method, osi);
}

} // namespace aml

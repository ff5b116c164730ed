// The files of the mirror: values and lists of methods, as text.

#include "acpi_block.h"
#include "acpi_sysfs.h"

#include <zomek/common/arith.h>
#include <zomek/common/assert.h>
#include <zomek/common/itoa.h>
#include <zomek/common/string.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/snprintk.h>

// Produces the text of the mirror's files when they are read. acpi_generic_data_load evaluates an
// object or one of its children and chooses the printer by the property's data string: a whole
// value goes to print_formatted, one element of a package to print_element, and a value without a
// format ends in serialize, which recurses into packages. acpi_prop_methods_load lists names and
// evaluates nothing. The text goes through a text_buffer, so what does not fit is cut.
static constexpr u32 NAME_LENGTH = 4;
static constexpr u32 MAX_PRINTED_DEPTH = 2;

// Text that stops where its buffer does.
struct text_buffer {
    char *buf;
    size_t size;
    size_t length = 0;

    // One byte is kept for the terminator, and a size of 0 must not wrap around. print adds no
    // more than this to length: with size 8 and length 5, a text of 6 characters adds 2.
    size_t room() const { return size ? size - 1 - length : 0; }

    [[gnu::format(printf, 2, 3)]] void print(const char *format, ...)
    {
        va_list args;
        va_start(args, format);
        length += min(room(), size_t(vsnprintk(buf + length, size - length, format, args)));
        va_end(args);
    }
};

// A reader that stopped inside the kit would keep its lock from everyone, power-off included.
struct [[nodiscard]] no_stops_guard : noncopyable {
    no_stops_guard() { defer_stops(); }
    ~no_stops_guard() { allow_stops(); }
};

static void serialize(text_buffer &out, const acpi_object &value, u32 depth)
{
    if (depth)
        out.print("%*s- ", int(2 * depth), "");

    switch (value.type) {
    case ACPI_TYPE_INTEGER:
        return out.print("%#llx\n", value.integer);
    case ACPI_TYPE_STRING:
        return out.print("%s\n", value.string);
    case ACPI_TYPE_BUFFER:
        return out.print("<buffer[%u]>\n", value.length);
    case ACPI_TYPE_PACKAGE:
        // A package at depth 2 is still opened; one at depth 3 prints as "<package>", which bounds
        // the recursion.
        if (depth <= MAX_PRINTED_DEPTH)
            break;
        [[fallthrough]];
    default:
        return out.print("<%s>\n", acpi_type_name(value.type));
    }

    out.print("Package:\n");
    for (u32 i = 0; i < value.length && out.room(); i++)
        serialize(out, value.elements[i], depth + 1);
}

static void print_formatted(text_buffer &out, const acpi_object &value, char format)
{
    if (!format)
        return serialize(out, value, 0);
    if (value.type != (format == 's' ? ACPI_TYPE_STRING : ACPI_TYPE_INTEGER))
        return;

    // Seven characters and the terminator, as in "PNP0C0A".
    char eisa_id[8];
    switch (format) {
    case 's':
        return out.print("%s\n", value.string);
    case 'u':
        return out.print("%llu\n", value.integer);
    case 'd':
        return out.print("%lld\n", s64(value.integer));
    case 'x':
        return out.print("%#llx\n", value.integer);
    case 'E':
        AcpiExEisaIdToString(eisa_id, value.integer);
        return out.print("%s\n", eisa_id);
    default:
        NOT_REACHED();
    }
}

// `selector` is what follows the slash of a specification.
static void print_element(text_buffer &out, const acpi_object &package, const char *selector)
{
    // strtoul moves selector past the digits: "2u" gives index 2 and leaves "u", while "0:1"
    // leaves ":1", a bit number after the colon. If element 0 is 2, that prints 2 >> 1 & 1, which
    // is 1.
    const acpi_object *element = acpi_element(package, strtoul(selector, &selector, 10));
    if (!element)
        return;

    if (*selector != ':')
        print_formatted(out, *element, *selector);
    else if (element->type == ACPI_TYPE_INTEGER)
        out.print("%u\n", u32(element->integer >> strtoul(selector + 1, nullptr, 10) & 1));
}

static s64 acpi_generic_data_load(sysobj *obj, void *data, char *buf, u64 buf_sz, u64)
{
    const auto object = static_cast<acpi_handle>(obj->extra);
    const auto *spec = static_cast<const char *>(data);
    const bool of_child = spec && *spec != ':';

    // "_BST/2u" gives the child "_BST", and its selector "2u" starts at offset 5, past the slash.
    // For null or ":E" the name stays empty, which stands for the object itself.
    char child[NAME_LENGTH + 1] = {};
    if (of_child)
        memcpy(child, spec, NAME_LENGTH);

    // Declared before the value and so destroyed after it: the block is freed while stops are
    // still deferred.
    no_stops_guard no_stops;
    acpi_block<acpi_object> value;
    if (!object || AcpiEvaluateObject(object, child, value.out()))
        return 0;

    text_buffer out{buf, size_t(buf_sz)};
    if (of_child)
        print_element(out, *value, spec + NAME_LENGTH + 1);
    else
        print_formatted(out, *value, spec ? spec[1] : '\0');
    return out.length;
}

static s64 acpi_prop_methods_load(sysobj *obj, void *, char *buf, u64 buf_sz, u64)
{
    const auto object = static_cast<acpi_handle>(obj->extra);
    if (!object)
        return 0;

    no_stops_guard no_stops;
    text_buffer out{buf, size_t(buf_sz)};
    acpi_handle method = nullptr;
    char name[8];

    // A name takes a space and four characters, and the newline one more, so a name is added only
    // if six characters fit.
    while (out.room() > NAME_LENGTH + 1 &&
           !AcpiGetNextObject(ACPI_TYPE_METHOD, object, method, &method) &&
           !AcpiGetName(method, name))
        out.print("%s%s", out.length ? " " : "", name);

    out.print("\n");
    return out.length;
}

const sysobj_prop_type acpi_prop_type_generic_ro = {.load = acpi_generic_data_load};
const sysobj_prop_type acpi_prop_type_methods_ro = {.load = acpi_prop_methods_load};

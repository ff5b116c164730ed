// The operators that speak to the operating system: notifications, more tables, and complaints.

#include <zomek/common/string.h>

#include "convert.h"
#include "events.h"
#include "field.h"
#include "interpreter.h"
#include "tables.h"

namespace aml {

// Only queues the notification. The operand may be a chain of references, which resolve_node
// follows to its node; a chain that ends in data fails with AE_AML_OPERAND_TYPE.
static acpi_status op_notify(operation &op)
{
    ref<node> target;
    TRY(resolve_node(op.args[0], target));
    return queue_notification(target, u32(op.args[1].number));
}

static acpi_status read_region_bytes(region &r, u32 size, value &out)
{
    TRY(make_bytes(kind::buffer, size, out));
    // Single bytes need no alignment, and access_region checks each offset, so a size beyond the
    // region ends in AE_AML_OUT_OF_BOUNDS.
    for (u32 i = 0; i < size; i++) {
        u64 byte = 0;
        TRY(access_region(r, i, 1, direction::read, byte));
        out.as<bytes>()->data[i] = u8(byte);
    }
    return check_time();
}

// The header says how much of a region is the table.
static acpi_status read_table_image(node *source, value &image)
{
    if (source->content.type != kind::region) {
        TRY(read_node(source, image));
        return to_buffer(image);
    }

    // Reading the region may run AML, so a counted reference holds it meanwhile.
    const ref<region> r = source->content.as<region>();
    TRY(read_region_bytes(*r, sizeof(acpi_table_header), image));
    const auto *header = reinterpret_cast<const acpi_table_header *>(image.as<bytes>()->data);
    // Starts over at offset 0 and replaces image. The length goes by value, since header points
    // into the old image and is no good afterwards.
    return read_region_bytes(*r, header->length, image);
}

static acpi_status start_table(operation &op, table &t)
{
    if (t.loaded)
        return AE_ALREADY_EXISTS;
    // The table is marked as loaded only once it has been entered, so a failure here leaves it
    // free to be tried again.
    TRY(enter_table(op, t.code()));
    t.loaded = true;
    op.result.set_boolean(true);
    return AE_OK;
}

static acpi_status op_load(operation &op)
{
    node *source;
    value image;
    table *t;
    TRY(find(op, op.names[0], source));
    TRY(read_table_image(source, image));
    TRY(add_table_from_aml(*image.as<bytes>(), t));

    op.result.set_boolean(true);
    TRY(store(op.result, op.args[0]));
    return start_table(op, *t);
}

// The last step of op_load_table. become() has reset arg_count but left args in place, so operands
// 4 and 5 are still there, and the path is looked up from the scope that op_load_table put into
// op.
static acpi_status store_table_parameter(operation &op)
{
    const char *path = op.args[4].as<bytes>()->text();
    node *parameter = lookup_text(op.scope, path);
    if (!*path || !parameter)
        return AE_OK;
    return store(op.args[5], {kind::node_ref, 0, parameter});
}

static acpi_status op_load_table(operation &op)
{
    static constexpr opcode BODY{0, "{", store_table_parameter};

    // The sixth operand is left alone, as it is data to be stored with its own type.
    for (u32 i = 0; i < 5; i++)
        TRY(to_string(op.args[i]));
    const auto text = [&](u32 i) { return op.args[i].as<bytes>()->text(); };

    table *t = find_table(text(0), text(1), text(2));
    if (!t) {
        op.result.set_boolean(false);
        return AE_OK;
    }

    // An empty path means the root. This comes before the table is entered, so a bad path leaves
    // it unloaded.
    node *scope = *text(3) ? lookup_text(op.scope, text(3)) : root;
    if (!scope)
        return AE_NOT_FOUND;

    TRY(start_table(op, *t));
    op.scope = scope;
    return op.become(BODY);
}

// The standard has withdrawn Unload, and the kernel counts on its handles staying good.
static acpi_status op_unload(operation &)
{
    return AE_SUPPORT;
}

// Firmware does not get to stop the kernel, so this is not passed on to AcpiOsSignal.
static acpi_status op_fatal(operation &op)
{
    AcpiError("Fatal(%#x, %#x, %#llx)\n", u32(op.args[0].number), u32(op.args[1].number),
              ull(op.args[2].number));
    return AE_AML_FATAL;
}

static acpi_status op_break_point(operation &op)
{
    return AcpiOsSignal(ACPI_SIGNAL_BREAKPOINT, path_text(op.scope).c_str());
}

// clang-format off
static constexpr opcode rows[] = {
    {0x86,   "si",     op_notify},
    {0x5b20, "ns",     op_load},
    {0x5b1f, "tttttt", op_load_table},
    {0x5b2a, "s",      op_unload},
    {0x5b32, "bdi",    op_fatal},
    {0xcc,   "",       op_break_point},
};
// clang-format on
constinit const std::span<const opcode> system_opcodes = rows;

} // namespace aml

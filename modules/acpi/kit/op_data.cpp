// The operators that make strings, buffers and packages.

#include <zomek/common/arith.h>
#include <zomek/common/string.h>

#include "convert.h"
#include "opcode.h"

namespace aml {

static acpi_status op_string(operation &op)
{
    const u8 *text = running->code.pos;
    for (u8 c = 1; c;)
        TRY(running->code.read_byte(c));
    return make_bytes(kind::string, u64(running->code.pos - text - 1), op.result, text);
}

static acpi_status op_buffer(operation &op)
{
    const size_t given = size_t(op.end - running->code.pos);
    TRY(make_bytes(kind::buffer, max<u64>(op.args[0].number, given), op.result));
    memcpy(op.result.as<bytes>()->data, running->code.pos, given);
    return AE_OK;
}

static acpi_status op_package(operation &op)
{
    static constexpr opcode ELEMENTS{0, "e", nullptr};

    TRY(make_package(op.args[0].number, op.result));
    if (!op.result.as<package>()->count)
        op.elements_end = running->code.pos;
    return op.become(ELEMENTS);
}

// A conversion asked for by name is not undone by the type that its target happens to have.
template <acpi_status (*Convert)(value &)>
static acpi_status op_convert(operation &op)
{
    op.result = op.args[0];
    TRY(Convert(op.result));

    const value &target = op.args[1];
    const bool converts = target.type == kind::node_ref && target.as<node>()->content.is_data() &&
                          target.as<node>()->content.type != op.result.type;
    return converts ? copy_object(op.result, target) : store(op.result, target);
}

static acpi_status op_to_string(operation &op)
{
    TRY(to_buffer(op.args[0]));
    const bytes &source = *op.args[0].as<bytes>();
    const u64 length = min<u64>(strlen(source.text()), op.args[1].number);
    return make_bytes(kind::string, length, op.result, source.data);
}

static acpi_status op_mid(operation &op)
{
    value &source = op.args[0];
    TRY(resolve(source));
    if (source.type != kind::string)
        TRY(to_buffer(source));

    const bytes &whole = *source.as<bytes>();
    const u64 from = min<u64>(op.args[1].number, whole.size);
    const u64 length = min(op.args[2].number, whole.size - from);
    return make_bytes(source.type, length, op.result, whole.data + from);
}

// The result is the first bytes of each of the two operands, and room for `extra` more.
static acpi_status join(operation &op, u32 left_size, u32 right_size, u32 extra)
{
    TRY(make_bytes(op.args[0].type, u64(left_size) + right_size + extra, op.result));
    u8 *out = op.result.as<bytes>()->data;
    memcpy(out, op.args[0].as<bytes>()->data, left_size);
    memcpy(out + left_size, op.args[1].as<bytes>()->data, right_size);
    return AE_OK;
}

static acpi_status op_concatenate(operation &op)
{
    value &left = op.args[0], &right = op.args[1];

    TRY(resolve(left));
    TRY(convert_to(left.type, right));
    if (left.type == kind::integer) {
        TRY(to_buffer(left));
        TRY(to_buffer(right));
    }
    return join(op, left.as<bytes>()->size, right.as<bytes>()->size, 0);
}

// A resource template is a list of small and large descriptors, closed by a two-byte end tag.
static constexpr u8 RESOURCE_LARGE = 0x80;
static constexpr u8 RESOURCE_SMALL_LENGTH_MASK = 0x07;
static constexpr u8 RESOURCE_END_TAG = 0x79;

static acpi_status measure_resources(value &v, u32 &size_before_end_tag)
{
    TRY(to_buffer(v));
    const bytes &list = *v.as<bytes>();

    u32 at = 0;
    while (at < list.size && list.data[at] != RESOURCE_END_TAG) {
        if (!(list.data[at] & RESOURCE_LARGE))
            at += 1 + (list.data[at] & RESOURCE_SMALL_LENGTH_MASK);
        else if (at + 2 < list.size)
            at += 3 + list.data[at + 1] + 256 * list.data[at + 2];
        else
            return AE_AML_OPERAND_VALUE;
    }
    size_before_end_tag = at;
    return at < list.size || !list.size ? AE_OK : AE_AML_OPERAND_VALUE;
}

static acpi_status op_concatenate_resources(operation &op)
{
    u32 left, right;
    TRY(measure_resources(op.args[0], left));
    TRY(measure_resources(op.args[1], right));
    TRY(join(op, left, right, 2));
    op.result.as<bytes>()->data[left + right] = RESOURCE_END_TAG; // checksum 0: not computed
    return AE_OK;
}

// clang-format off
static constexpr opcode rows[] = {
    {0x0d, "",     op_string},
    {0x11, "pi",   op_buffer},
    {0x12, "pb",   op_package},
    {0x13, "pi",   op_package}, // VarPackage
    {0x96, "ts",   op_convert<to_buffer>},
    {0x97, "ts",   op_convert<to_decimal_string>},
    {0x98, "ts",   op_convert<to_hex_string>},
    {0x99, "ts",   op_convert<to_integer_explicit>},
    {0x9c, "tir",  op_to_string},
    {0x9e, "tiir", op_mid},
    {0x73, "ttr",  op_concatenate},
    {0x84, "ttr",  op_concatenate_resources},
};
// clang-format on
constinit const std::span<const opcode> data_opcodes = rows;

} // namespace aml

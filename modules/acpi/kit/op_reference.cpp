// The operators that make references, follow them and store through them.

#include "opcode.h"

namespace aml {

static acpi_status op_store(operation &op)
{
    op.result = std::move(op.args[0]);
    return AE_OK;
}

static acpi_status op_copy_object(operation &op)
{
    op.result = op.args[0];
    return copy_object(op.result, op.args[1]);
}

static acpi_status op_cond_ref_of(operation &op)
{
    const bool exists = op.args[0].type != kind::none;
    op.result.set_boolean(exists);
    return exists ? store(op.args[0], op.args[1]) : AE_OK;
}

static acpi_status op_deref_of(operation &op)
{
    op.result = op.args[0];

    if (op.result.type == kind::string) {
        node *named = lookup_text(op.scope, op.result.as<bytes>()->text(), true);
        if (!named)
            return AE_NOT_FOUND;
        op.result.set(kind::node_ref, named);
    }

    const bool is_target = *op.outer->next == 's' || *op.outer->next == 'r';
    return is_target ? AE_OK : dereference(op.result);
}

static acpi_status op_index(operation &op)
{
    value &source = op.args[0];
    const u64 index = op.args[1].number;
    TRY(resolve(source));

    if (source.type == kind::package && index < source.as<package>()->count)
        op.result.set(kind::element_ref, source.object, index);
    else if (source.is_bytes() && index < source.as<bytes>()->size)
        op.result.set(kind::byte_ref, source.object, index);
    else if (source.type == kind::package || source.is_bytes())
        return AE_AML_OUT_OF_BOUNDS;
    else
        return AE_AML_OPERAND_TYPE;
    return AE_OK;
}

static acpi_status op_size_of(operation &op)
{
    value &object = op.args[0];
    TRY(resolve(object));

    if (object.type == kind::package)
        op.result.set_integer(object.as<package>()->count);
    else if (object.is_bytes())
        op.result.set_integer(object.as<bytes>()->size);
    else if (object.type == kind::integer)
        op.result.set_integer(integer_bytes);
    else
        return AE_AML_OPERAND_TYPE;
    return AE_OK;
}

static acpi_status op_object_type(operation &op)
{
    value &object = op.args[0];
    TRY(follow(object));

    kind type = object.type;
    if (type == kind::node_ref)
        type = object.as<node>()->content.type;
    else if (type == kind::byte_ref)
        type = kind::buffer_field;

    op.result.set_integer(u64(type == kind::scope ? kind::none : type));
    return AE_OK;
}

static acpi_status op_debug(operation &op)
{
    op.result.type = kind::debug;
    return AE_OK;
}

// clang-format off
static constexpr opcode rows[] = {
    {0x70,   "tr",  op_store},
    {0x9d,   "to",  op_copy_object},
    {0x71,   "o",   op_store}, // RefOf: the operand is the reference already
    {0x5b12, "cs",  op_cond_ref_of},
    {0x83,   "t",   op_deref_of},
    {0x88,   "tir", op_index},
    {0x87,   "s",   op_size_of},
    {0x8e,   "o",   op_object_type},
    {0x5b31, "",    op_debug},
};
// clang-format on
constinit const std::span<const opcode> reference_opcodes = rows;

} // namespace aml

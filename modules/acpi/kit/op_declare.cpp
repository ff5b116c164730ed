// The operators that put objects into the namespace, apart from regions and fields.

#include "interpreter.h"

namespace aml {

static acpi_status op_name(operation &op)
{
    if (op.args[0].type == kind::none)
        return AE_AML_UNINITIALIZED;
    TRY(make_element(op.args[0]));
    return declare(op, op.names[0], op.args[0]);
}

static acpi_status op_alias(operation &op)
{
    node *target;
    TRY(find(op, op.names[0], target));
    return declare(op, op.names[1], {kind::alias, 0, target});
}

static acpi_status op_scope(operation &op)
{
    node *scope;
    TRY(find(op, op.names[0], scope));
    op.scope = scope;
    return op.become(BLOCK);
}

template <kind Kind>
static acpi_status op_container(operation &op)
{
    node *container;
    TRY(declare(op, op.names[0], {.type = Kind}, &container));
    op.scope = container;
    return op.become(BLOCK);
}

static acpi_status op_method(operation &op)
{
    constexpr u8 ARG_COUNT_MASK = 0x07;
    constexpr u8 SERIALIZED = 0x08;

    const ref<method> made = make<method>();
    if (!made)
        return AE_NO_MEMORY;

    made->body = running->code;
    made->arg_count = op.args[0].number & ARG_COUNT_MASK;
    made->serialized = op.args[0].number & SERIALIZED;
    return declare(op, op.names[0], {kind::method, 0, made.get()});
}

template <kind Kind, typename T>
static acpi_status op_sync_object(operation &op)
{
    const ref<T> made = make<T>();
    return made ? declare(op, op.names[0], {Kind, 0, made.get()}) : AE_NO_MEMORY;
}

static constexpr opcode rows[] = {
    {0x08, "nt", op_name},
    {0x06, "nn", op_alias},
    {0x10, "pn", op_scope},
    {0x14, "pnb", op_method},
    {0x15, "nbb", nullptr}, // External: a name is looked up when it is used, whoever declares it
    {0x5b01, "nb", op_sync_object<kind::mutex, mutex>},
    {0x5b02, "n", op_sync_object<kind::event, event>},
    {0x5b82, "pn", op_container<kind::device>},
    {0x5b83, "pnbdb", op_container<kind::processor>},
    {0x5b84, "pnbw", op_container<kind::power>},
    {0x5b85, "pn", op_container<kind::thermal>},
};
constinit const std::span<const opcode> declare_opcodes = rows;

} // namespace aml

// The operators that declare regions and fields.

#include <zomek/common/arith.h>

#include "convert.h"
#include "field.h"
#include "interpreter.h"
#include "tables.h"

namespace aml {

// Each costs kernel stack. Two allow a bank that is itself selected through an index register.
static constexpr u8 MAX_INDIRECTIONS = 2;

static acpi_status declare_region(operation &op, u8 space, u64 base, u64 length)
{
    const ref<region> made = make<region>();
    if (!made)
        return AE_NO_MEMORY;

    made->space = space;
    made->base = base;
    made->length = length;

    node *n;
    TRY(declare(op, op.names[0], {kind::region, 0, made.get()}, &n));
    made->scope = n->parent;
    return AE_OK;
}

static acpi_status op_region(operation &op)
{
    return declare_region(op, u8(op.args[0].number), op.args[1].number, op.args[2].number);
}

static acpi_status op_data_table_region(operation &op)
{
    for (u32 i = 0; i < 3; i++)
        TRY(to_string(op.args[i]));
    const auto text = [&](u32 i) { return op.args[i].as<bytes>()->text(); };

    const table *t = find_table(text(0), text(1), text(2));
    if (!t || !t->paddr)
        return AE_NOT_FOUND;
    return declare_region(op, ACPI_SPACE_MEMORY, t->paddr, t->length);
}

static acpi_status declare_field(operation &op, const name_path &name, const field &model)
{
    const ref<field> made = make<field>();
    if (!made)
        return AE_NO_MEMORY;

    *made = model;
    const kind type = model.storage.is_bytes() ? kind::buffer_field : kind::field_unit;
    return declare(op, name, {type, 0, made.get()});
}

static acpi_status declare_buffer_field(operation &op, u64 bit_offset, u64 bit_length,
                                        bool always_buffer)
{
    field f;
    f.storage = op.args[0];
    TRY(resolve(f.storage));
    if (!f.storage.is_bytes())
        TRY(to_buffer(f.storage));

    const u64 available = 8ull * f.storage.as<bytes>()->size;
    if (!bit_length || bit_offset > available || bit_length > available - bit_offset)
        return AE_AML_OUT_OF_BOUNDS;

    f.bit_offset = u32(bit_offset);
    f.bit_length = u32(bit_length);
    f.always_buffer = always_buffer;
    return declare_field(op, op.names[0], f);
}

static acpi_status op_create_field(operation &op)
{
    return declare_buffer_field(op, op.args[1].number, op.args[2].number, true);
}

// CreateBitField counts its index in bits, the others in bytes.
template <u32 Bits>
static acpi_status op_create_sized_field(operation &op)
{
    const u64 index = min<u64>(op.args[1].number, ~0u);
    return declare_buffer_field(op, Bits == 1 ? index : 8 * index, Bits, false);
}

// The low bits of a field list's flags, and of an AccessAs. AnyAcc and BufferAcc go by bytes.
static u8 unit_bytes_of(u64 flags)
{
    enum {
        WORD_ACC = 2,
        QWORD_ACC = 4,
        ACCESS_TYPE_MASK = 0x0f
    };

    const u32 type = flags & ACCESS_TYPE_MASK;
    return type >= WORD_ACC && type <= QWORD_ACC ? u8(1 << (type - 1)) : 1;
}

// Only the spaces without a handler have any use for a Connection: a name, or a Buffer.
static acpi_status skip_connection(stream &code)
{
    constexpr u8 BUFFER_OP = 0x11;

    name_path name;
    return code.accept(BUFFER_OP) ? code.read_extent(code.pos) : code.read_name(name);
}

// Declares each name of the list as a copy of `model` with a place of its own.
static acpi_status declare_field_list(operation &op, field &model)
{
    enum : u8 {
        RESERVED_FIELD,
        ACCESS_FIELD,
        CONNECT_FIELD,
        EXTENDED_ACCESS_FIELD
    };
    constexpr u8 LOCK = 0x10, UPDATE_RULE_SHIFT = 5, UPDATE_RULE_MASK = 3;

    const u64 flags = op.args[op.arg_count - 1].number;
    model.unit_bytes = unit_bytes_of(flags);
    model.locks = flags & LOCK;
    model.rule = update_rule(flags >> UPDATE_RULE_SHIFT & UPDATE_RULE_MASK);

    for (stream code = running->code; !code.at_end();) {
        const u8 lead = *code.pos;

        if (code.accept(CONNECT_FIELD)) {
            TRY(skip_connection(code));
            continue;
        }
        if (code.accept(ACCESS_FIELD) || code.accept(EXTENDED_ACCESS_FIELD)) {
            u64 access;
            TRY(code.read_integer(lead == ACCESS_FIELD ? 2 : 3, access));
            model.unit_bytes = unit_bytes_of(access);
            continue;
        }

        const name_path name{.segments = code.pos, .count = 1};
        TRY(code.skip(lead == RESERVED_FIELD ? 1 : sizeof(name_seg)));
        TRY(code.read_length(model.bit_length));

        u32 next_offset;
        if (add_overflows(model.bit_offset, model.bit_length, &next_offset))
            return AE_AML_OUT_OF_BOUNDS;

        // A table keeps the rest of a list in which one name is taken.
        const acpi_status status = lead == RESERVED_FIELD ? AE_OK : declare_field(op, name, model);
        if (status == AE_ALREADY_EXISTS && !op.frame->callee)
            report_failure(status, op.scope);
        else
            TRY(status);
        model.bit_offset = next_offset;
    }
    return AE_OK;
}

static acpi_status find_region(operation &op, field &model)
{
    node *n;
    TRY(find(op, op.names[0], n));
    model.storage = n->content;
    return model.storage.type == kind::region ? AE_OK : AE_AML_OPERAND_TYPE;
}

// A field that serves another as its bank, index or data register.
static acpi_status find_register(operation &op, const name_path &name, field &model, value &out)
{
    node *n;
    TRY(find(op, name, n));
    out = n->content;
    if (out.type != kind::field_unit || out.as<field>()->bit_length > 64)
        return AE_AML_OPERAND_TYPE;

    model.indirections = max<u8>(model.indirections, out.as<field>()->indirections + 1);
    return model.indirections <= MAX_INDIRECTIONS ? AE_OK : AE_LIMIT;
}

static acpi_status op_field(operation &op)
{
    field model;
    TRY(find_region(op, model));
    return declare_field_list(op, model);
}

static acpi_status op_index_field(operation &op)
{
    field model;
    value index;
    TRY(find_register(op, op.names[0], model, index));
    TRY(find_register(op, op.names[1], model, model.storage));
    model.selector = index.as<field>();
    return declare_field_list(op, model);
}

static acpi_status op_bank_field(operation &op)
{
    field model;
    value bank;
    TRY(find_region(op, model));
    TRY(find_register(op, op.names[1], model, bank));
    model.selector = bank.as<field>();
    model.bank = op.args[0].number;
    return declare_field_list(op, model);
}

// clang-format off
static constexpr opcode rows[] = {
    {0x5b80, "nbii",  op_region},
    {0x5b88, "nttt",  op_data_table_region},
    {0x5b81, "pnb",   op_field},
    {0x5b86, "pnnb",  op_index_field},
    {0x5b87, "pnnib", op_bank_field},
    {0x5b13, "tiin",  op_create_field},
    {0x8d,   "tin",   op_create_sized_field<1>},
    {0x8c,   "tin",   op_create_sized_field<8>},
    {0x8b,   "tin",   op_create_sized_field<16>},
    {0x8a,   "tin",   op_create_sized_field<32>},
    {0x8f,   "tin",   op_create_sized_field<64>},
};
// clang-format on
constinit const std::span<const opcode> field_opcodes = rows;

} // namespace aml

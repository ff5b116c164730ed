// Conditions, loops and the jumps out of them.

#include "interpreter.h"

namespace aml {

static constexpr u8 ELSE_OP = 0xa1;

// An Else that is met on its own is skipped, so only a false If has to look for it.
static acpi_status op_if(operation &op)
{
    if (op.args[0].number)
        return op.become(BLOCK);

    stream &code = running->code;
    code = {op.end, op.outer->end};
    if (!code.accept(ELSE_OP))
        return AE_OK;

    TRY(code.read_extent(op.end));
    return op.become(BLOCK);
}

static acpi_status op_while(operation &op);

static acpi_status repeat(operation &op)
{
    static constexpr opcode PREDICATE{0, "i", op_while};

    TRY(check_time());
    running->code.pos = op.start;
    return op.become(PREDICATE);
}

static acpi_status op_while(operation &op)
{
    static constexpr opcode BODY{0, "{", repeat};

    op.loop = &op;
    return op.args[0].number ? op.become(BODY) : AE_OK;
}

static constexpr opcode FINISHED{0, "", nullptr};
static constexpr opcode END_OF_BODY{0, "", repeat};

template <const opcode &Then>
static acpi_status op_leave_body(operation &op)
{
    if (!op.loop)
        return AE_AML_NO_WHILE;
    jump_to(*op.loop);
    return op.loop->become(Then);
}

static acpi_status op_return(operation &op)
{
    operation &body = *op.frame->body;
    body.result = op.args[0];
    jump_to(body);
    return body.become(FINISHED);
}

static constexpr opcode rows[] = {
    {0xa0, "pi", op_if},
    {ELSE_OP, "p", nullptr},
    {0xa2, "pi", op_while},
    {0xa5, "", op_leave_body<FINISHED>},    // Break
    {0x9f, "", op_leave_body<END_OF_BODY>}, // Continue
    {0xa4, "t", op_return},
    {0xa3, "", nullptr}, // Noop
};
constinit const std::span<const opcode> control_opcodes = rows;

} // namespace aml

// Entering and leaving methods and tables, and the names that they declare.

#include "interpreter.h"

namespace aml {

// Turns the operation into a block that runs `code`. What can run out of memory comes first, so
// such a failure leaves the operation and the position in the caller's code unchanged.
static acpi_status enter_frame(operation &op, node *scope, stream code)
{
    value variables;
    TRY(make_package(LOCAL_COUNT + ARG_COUNT, variables));

    frame *f = create<frame>();
    if (!f)
        return AE_NO_MEMORY;

    f->body = &op;
    // Saved before the code is switched below; leave_frame resumes there.
    f->return_to = running->code.pos;
    f->variables = variables.as<package>();

    op.frame = f;
    op.loop = nullptr;
    op.scope = scope;
    op.end = code.end;
    running->code = code;
    return op.become(BLOCK);
}

void leave_frame(frame *f)
{
    // A reference to a variable can outlive the call; what the variable held must not.
    for (u32 i = 0; i < f->variables->count; i++)
        f->variables->elements[i].set(kind::none, nullptr);
    f->variables->expired = true;

    // Names go newest first, so one declared beneath another goes before its parent. The reference
    // keeps the node alive until it is unlinked.
    while (const ref<node> n = f->declared) {
        f->declared = std::move(n->declared_before);
        remove_node(n);
    }

    // Released after the names are gone, or a waiting thread could enter and find them still
    // declared.
    if (f->holds_lock)
        f->callee->lock.release();
    running->code.pos = f->return_to;
    destroy(f);
}

acpi_status enter_table(operation &op, stream code)
{
    return enter_frame(op, root, code);
}

// May be called repeatedly in one frame. The flag is set only after success, so leave_frame
// releases exactly what was acquired.
static acpi_status serialize(frame &f)
{
    if (!f.holds_lock)
        TRY(f.callee->lock.acquire(ACPI_WAIT_FOREVER));
    f.holds_lock = true;
    return AE_OK;
}

static acpi_status call(operation &op)
{
    const value target = std::exchange(op.result, {});
    node *n = target.as<node>();

    if (n->content.type != kind::method) // an argument has overwritten it
        return AE_AML_OPERAND_TYPE;
    if (op.frame)
        TRY(check_time());

    // Keeps the method alive even if its node is overwritten while it runs.
    const ref<method> callee = n->content.as<method>();
    if (callee->builtin)
        return callee->builtin(op);

    TRY(enter_frame(op, n, callee->body));
    op.frame->callee = callee;
    // Arguments follow the locals in the same package, so argument 0 is element LOCAL_COUNT.
    for (u32 i = 0; i < ARG_COUNT; i++)
        op.frame->variables->elements[LOCAL_COUNT + i] = std::exchange(op.args[i], {});

    return callee->serialized ? serialize(*op.frame) : AE_OK;
}

// The count is used as an index and must not exceed ARG_COUNT; 2 gives the row with "tt", one
// letter for each argument.
const opcode &call_row(u32 arg_count)
{
    static constexpr opcode rows[ARG_COUNT + 1] = {
        {0, "", call},     {0, "t", call},     {0, "tt", call},     {0, "ttt", call},
        {0, "tttt", call}, {0, "ttttt", call}, {0, "tttttt", call}, {0, "ttttttt", call},
    };
    return rows[arg_count];
}

acpi_status find(const operation &op, const name_path &path, node *&out)
{
    out = lookup(op.scope, path);
    if (out)
        return AE_OK;
    running->culprit = path;
    return AE_NOT_FOUND;
}

acpi_status declare(const operation &op, const name_path &path, const value &content, node **out)
{
    frame &f = *op.frame;

    // Two threads cannot both declare the name, and firmware often forgets to say Serialized.
    if (f.callee)
        TRY(serialize(f));

    node *n;
    if (const acpi_status status = add_node(op.scope, path, n)) {
        running->culprit = path;
        return status;
    }

    n->content = content;
    // Names declared by a method are chained to its frame for leave_frame to remove; those of a
    // table stay.
    if (f.callee) {
        n->temporary = true;
        n->declared_before = std::exchange(f.declared, n);
    }
    if (out)
        *out = n;
    return AE_OK;
}

} // namespace aml

#include "interpreter.h"

#include "convert.h"

namespace aml {

// A chain of ElseIf takes one operation for each link, and real ones have hundreds.
static constexpr u32 MAX_OPERATIONS = 1024;
static constexpr u32 MAX_MESSAGES_PER_EVALUATION = 32;

static constexpr u8 NULL_TARGET = 0x00;
static constexpr u8 LOCAL0_OP = 0x60; // Arg0 follows Local7

// By opcode; the extended ones come second.
static const opcode *opcodes[2][256];

void init_interpreter()
{
    for (const auto &group : {control_opcodes, declare_opcodes, field_opcodes, math_opcodes,
                              data_opcodes, reference_opcodes, system_opcodes, sync_opcodes})
        for (const opcode &row : group)
            opcodes[row.code > 0xff][row.code & 0xff] = &row;
}

static acpi_status push(evaluation &ev, const opcode &row)
{
    if (ev.depth == MAX_OPERATIONS)
        return AE_AML_TOO_DEEP;

    operation *op = ev.spare ? std::exchange(ev.spare, ev.spare->outer) : create<operation>();
    if (!op)
        return AE_NO_MEMORY;

    op->become(row);
    op->outer = std::exchange(ev.top, op);
    if (const operation *outer = op->outer) {
        op->end = outer->end;
        op->scope = outer->scope;
        op->frame = outer->frame;
        op->loop = outer->loop;
    }
    ev.depth++;
    return AE_OK;
}

// Leaves the stream after the operation, if it is known where that is.
static void pop(evaluation &ev)
{
    operation *op = std::exchange(ev.top, ev.top->outer);
    ev.depth--;

    if (op->frame && op->frame->body == op)
        leave_frame(op->frame);
    else if (op->start)
        ev.code.pos = op->end;

    op->~operation();
    ev.spare = new (op) operation{.outer = ev.spare};
}

// Hands the top operation the operand that it awaits.
static acpi_status deliver(evaluation &ev, value &&v)
{
    operation &op = *ev.top;

    switch (*op.next) {
    case '{':
        ev.skipping = false;
        return AE_OK;

    case 'e': {
        // Elements beyond the declared count occur in shipped firmware.
        package &p = *op.result.as<package>();
        if (!ev.skipping && op.arg_count < p.count) {
            TRY(make_element(v));
            p.elements[op.arg_count++] = std::move(v);
            if (op.arg_count == p.count)
                op.elements_end = ev.code.pos;
        }
        return AE_OK;
    }

    case 'i':
        if (!ev.skipping && v.type != kind::integer)
            TRY(to_integer(v));
        break;
    }

    op.args[op.arg_count++] = std::move(v);
    op.next++;
    return AE_OK;
}

static bool wants_reference(char letter)
{
    return letter == 's' || letter == 'o' || letter == 'c' || letter == 'r';
}

static acpi_status name_in_package(evaluation &ev, const name_path &path)
{
    const operation &op = *ev.top;
    value element;

    // A method's own names are gone by the time its result is read.
    if (node *n = op.frame->callee ? lookup(op.scope, path) : nullptr) {
        TRY(read_node(n, element));
    } else {
        const ref<late_name> name = make<late_name>();
        if (!name)
            return AE_NO_MEMORY;
        name->scope = op.scope;
        name->path = path;
        element.set(kind::late_name, name);
    }
    return deliver(ev, std::move(element));
}

static acpi_status begin_name(evaluation &ev, char letter)
{
    name_path path;
    TRY(ev.code.read_name(path));
    if (letter == 'e')
        return name_in_package(ev, path);

    node *n;
    if (letter == 'c' || ev.skipping)
        n = lookup(ev.top->scope, path);
    else
        TRY(find(*ev.top, path, n));

    if (n && n->content.type == kind::method && letter != 'o' && letter != 'c') {
        TRY(push(ev, call_row(n->content.as<method>()->arg_count)));
        ev.top->result.set(kind::node_ref, n);
        return AE_OK;
    }

    value v;
    if (n && wants_reference(letter))
        v.set(kind::node_ref, n);
    else if (n && !ev.skipping)
        TRY(read_node(n, v));
    return deliver(ev, std::move(v));
}

// Names and variables are delivered at once; an operator goes on the stack.
static acpi_status begin_term(evaluation &ev, char letter)
{
    if (ev.code.at_name())
        return begin_name(ev, letter);

    u8 byte;
    TRY(ev.code.read_byte(byte));

    if (byte == NULL_TARGET && wants_reference(letter))
        return deliver(ev, {});

    if (const u32 index = byte - LOCAL0_OP; index < LOCAL_COUNT + ARG_COUNT) {
        value v;
        v.set(kind::variable_ref, ev.top->frame->variables, index);
        if (!wants_reference(letter) && letter != '{' && !ev.skipping)
            TRY(dereference(v));
        return deliver(ev, std::move(v));
    }

    const bool extended = byte == EXTENDED_OP_PREFIX;
    if (extended)
        TRY(ev.code.read_byte(byte));

    const opcode *row = opcodes[extended][byte];
    return row ? push(ev, *row) : AE_AML_BAD_ENCODING;
}

static acpi_status read_constant(evaluation &ev, u32 bytes)
{
    value v{.type = kind::integer};
    TRY(ev.code.read_integer(bytes, v.number));
    return deliver(ev, std::move(v));
}

static acpi_status finish(evaluation &ev)
{
    value result = std::move(ev.top->result);
    pop(ev);
    return deliver(ev, std::move(result));
}

static acpi_status run_operator(evaluation &ev, operation &op)
{
    if (!op.row->run || ev.skipping)
        return finish(ev);

    TRY(op.row->run(op));

    if (const operation *target = std::exchange(ev.jump_target, nullptr)) {
        while (ev.top != target)
            pop(ev);
        return AE_OK;
    }
    if (*op.next) // it has become another row
        return AE_OK;

    if (op.arg_count && op.next[-1] == 'r')
        TRY(store(op.result, op.args[op.arg_count - 1]));
    return finish(ev);
}

static acpi_status step(evaluation &ev)
{
    operation &op = *ev.top;
    ev.code.end = op.end;

    if (ev.skipping && op.start)
        return finish(ev);

    switch (const char letter = *op.next) {
    case '\0':
        return run_operator(ev, op);
    case 'p':
        TRY(ev.code.read_extent(op.end));
        op.start = ev.code.pos;
        break;
    case 'n':
        TRY(ev.code.read_name(op.names[op.name_count++]));
        break;
    case 'b':
        return read_constant(ev, 1);
    case 'w':
        return read_constant(ev, 2);
    case 'd':
        return read_constant(ev, 4);
    case 'q':
        return read_constant(ev, 8);
    case '{':
    case 'e':
        if (ev.code.at_end())
            break;
        [[fallthrough]];
    default:
        return begin_term(ev, letter);
    }
    op.next++;
    return AE_OK;
}

void report_failure(acpi_status status, const node *where)
{
    const name_path culprit = std::exchange(running->culprit, {});
    const u32 count = ++running->outermost->error_count;

    if (count <= MAX_MESSAGES_PER_EVALUATION)
        AcpiError("%s%s%s in %s\n", status_name(status), culprit.count ? " for " : "",
                  path_text(culprit).c_str(), path_text(where).c_str());
    else if (count == MAX_MESSAGES_PER_EVALUATION + 1)
        AcpiError("and more, not shown\n");
}

// Shipped firmware has a package whose length runs on into the Name after it. Once a package of a
// table has its declared elements, a failure in what follows them is taken to be that: the package
// ends after its elements, and the table goes on with the next object. False if that is not so.
static bool end_package_early(evaluation &ev, acpi_status status)
{
    if (status == AE_NO_MEMORY)
        return false;

    operation *package_op = ev.top;
    while (!package_op->elements_end && package_op->frame && package_op != package_op->frame->body)
        package_op = package_op->outer;
    if (!package_op->elements_end || package_op->frame->callee)
        return false;

    while (ev.top != package_op)
        pop(ev);
    package_op->end = ev.code.pos = package_op->elements_end;
    AcpiOsPrintf("ACPI: warning: a package in %s is longer than its %u elements, and ends after "
                 "them\n",
                 path_text(package_op->scope).c_str(), package_op->result.as<package>()->count);
    return true;
}

// A failure ends a method and its callers, but a table goes on with its next statement: one bad
// name must not cost the machine every device declared after it. False if no table is involved.
static bool recover(evaluation &ev, acpi_status status)
{
    if (status == AE_NO_MEMORY)
        return false;

    // A loop goes too, as it would most likely fail again for ever.
    const operation *failed = ev.top;
    while (ev.top->frame && (ev.top->frame->callee || ev.top->loop))
        pop(ev);
    if (!ev.top->frame)
        return false;

    if (status == AE_AML_TIMEOUT && ev.loading_table)
        renew_deadline();

    // With the thread of the encoding lost, the next sure place is the end of a PkgLength.
    const bool lost = status == AE_AML_BAD_ENCODING || status == AE_AML_TOO_DEEP;
    if (lost && ev.top == failed) {
        while (!ev.top->start && ev.top != ev.top->frame->body)
            pop(ev);
        pop(ev);
    }

    ev.skipping = true;
    if (*ev.top->next)
        deliver(ev, {});
    return true;
}

// Runs the operation above the bottom one, which only waits for the result.
static acpi_status run(evaluation &ev, acpi_status status, value &result)
{
    while (!status && (ev.top->outer || *ev.top->next)) {
        status = step(ev);
        if (status && end_package_early(ev, status))
            status = AE_OK;
        if (status) {
            report_failure(status, ev.top->scope);
            if (recover(ev, status))
                status = AE_OK;
        }
    }
    if (!status)
        result = ev.top->args[0];

    while (ev.top)
        pop(ev);
    while (ev.spare)
        destroy(std::exchange(ev.spare, ev.spare->outer));
    return status;
}

static acpi_status push_first(evaluation &ev, const opcode &row)
{
    static constexpr opcode BOTTOM{0, "t", nullptr};
    TRY(push(ev, BOTTOM));
    return push(ev, row);
}

acpi_status run_method(node *n, const value *args, u32 arg_count, value &result)
{
    evaluation &ev = *running;
    const acpi_status status = push_first(ev, call_row(0));

    if (!status) {
        ev.top->scope = n;
        ev.top->result.set(kind::node_ref, n);
        for (u32 i = 0; i < arg_count; i++)
            ev.top->args[i] = args[i];
    }
    return run(ev, status, result);
}

acpi_status run_table(stream code)
{
    evaluation &ev = *running;
    ev.loading_table = true;

    acpi_status status = push_first(ev, BLOCK);
    if (!status)
        status = enter_table(*ev.top, code);

    value ignored;
    return run(ev, status, ignored);
}

} // namespace aml

// The AML interpreter: a loop over a stack of operations in the heap. Expressions, blocks and calls
// all nest on that stack, so the kernel stack in use is the same whatever the firmware does.

#pragma once

#include "opcode.h"
#include "sync.h"

namespace aml {

struct method : counted {
    stream body;
    acpi_status (*builtin)(operation &call) = nullptr; // in place of the body
    u8 arg_count = 0;
    bool serialized = false;
    recursive_lock lock;
};

// The activation of a method or of a table.
struct frame {
    operation *body = nullptr; // owns the frame, and has its result
    const u8 *return_to = nullptr;
    ref<package> variables;

    ref<method> callee; // null for a table
    bool holds_lock = false;
    ref<node> declared; // the newest of the names that go away on return
};

// Prepares the table of opcodes.
void init_interpreter();

// These two need a new evaluation, and report their failures.
acpi_status run_method(node *n, const value *args, u32 arg_count, value &result);
acpi_status run_table(stream code);

void report_failure(acpi_status status, const node *where);

// For the operators.

// Turns the operation into the body of a table, to be run in the root scope.
acpi_status enter_table(operation &op, stream code);

// When the operator returns, the operations inside `target` are dropped and it carries on.
inline void jump_to(operation &target)
{
    running->jump_target = &target;
}

// Looks a name up, or makes one, and blames it for a failure.
acpi_status find(const operation &op, const name_path &path, node *&out);
acpi_status declare(const operation &op, const name_path &path, const value &content,
                    node **out = nullptr);

// Between interpreter.cpp and frame.cpp.

// The row for a call with that many arguments. The method's node is the operation's `result`.
const opcode &call_row(u32 arg_count);
void leave_frame(frame *f);

} // namespace aml

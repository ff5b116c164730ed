// An evaluation: one trip into AML on behalf of the kernel, with the lock and the time it may take.
//
// One lock covers the namespace and all that hangs from it. Its holder gives it up only while AML
// sleeps or waits, so whatever is used across a call that may run AML must be held by a ref<>.

#pragma once

#include "namespace.h"

namespace aml {

acpi_status create_interpreter_lock();
void destroy_interpreter_lock();

struct [[nodiscard]] interpreter_guard : noncopyable {
    interpreter_guard();
    ~interpreter_guard();
};

struct mutex;
struct operation;

// Finding a PCI region's address evaluates names in the middle of another evaluation. That is the
// only way in which they nest, and with it the only recursion of the interpreter.
struct evaluation : noncopyable {
    evaluation();
    ~evaluation();

    evaluation *const outer;
    evaluation *const outermost; // stands for the thread
    const u32 nesting;

    // Kept by the outermost only.
    u64 deadline = 0;
    ref<mutex> held_mutexes;
    bool loading_table = false;

    // The state of the machine in interpreter.cpp.
    stream code;
    operation *top = nullptr;
    operation *spare = nullptr; // blocks of finished operations, for reuse
    u32 depth = 0;
    operation *jump_target = nullptr;
    bool skipping = false; // the statement has failed and is only being parsed to find its end
    name_path culprit;     // for the message, if a name is to blame
    u32 error_count = 0;
};

// That of the thread which holds the lock; null when it runs no AML.
extern evaluation *running;

// Reads a node, or calls it if it is a method. The result is a private copy, with the names in it
// replaced by their values. Failures have been reported.
acpi_status evaluate(node *n, value &result, const value *args = nullptr, u32 arg_count = 0);

// The same for a child that should be an integer. `out` stays as it is on failure.
acpi_status evaluate_integer(const node *parent, name_seg name, u64 &out);

// Calls a child method for its effect, if there is one.
void call_if_present(const node *parent, name_seg name, const value *args = nullptr,
                     u32 arg_count = 0);

// Between these two calls all evaluations share one allowance of time besides their own.
void begin_startup();
void end_startup();

// AE_AML_TIMEOUT when the time is up. Every loop, call and wait has to ask.
acpi_status check_time();
void renew_deadline();

// Lets other threads evaluate for a while.
acpi_status pause(u64 ms);

} // namespace aml

// What an operator is to the interpreter: a row that says which operands to collect and which
// function to call with them. The rows are in the op_*.cpp files, each beside its functions.

#pragma once

#include <span>

#include "evaluation.h"
#include "reference.h"

namespace aml {

// One letter for each operand, in the order of the encoding:
//
//     p        PkgLength; the operation ends where it says
//     n        NameString, not looked up; goes to `names`, and all below to `args`
//     b w d q  a number of 1, 2, 4 or 8 bytes
//     t        any expression's value
//     i        the same, converted to an integer
//     s        SuperName: a reference to a name or variable, where `t` would read it
//     o        the same, except that a method is referred to and not called
//     c        the same as `o`, but no value if the name is missing
//     r        Target: an `s` that comes last and has the result stored to it
//     {        statements, up to the operation's end
//     e        elements for the package in `result`, up to the operation's end
struct opcode {
    u16 code; // the extended ones are 0x5bNN
    const char *operands;
    acpi_status (*run)(operation &op); // may be null
};

constexpr u8 EXTENDED_OP_PREFIX = 0x5b;

extern const std::span<const opcode> control_opcodes, declare_opcodes, field_opcodes, math_opcodes,
    data_opcodes, reference_opcodes, system_opcodes, sync_opcodes;

struct frame;

// An operator whose operands are being collected, or whose body is being run.
struct operation {
    operation *outer = nullptr;
    const opcode *row = nullptr;
    const char *next = nullptr; // the letter of the operand awaited

    const u8 *start = nullptr; // just after the PkgLength; null without one
    const u8 *end = nullptr;   // without a PkgLength, that of the outer operation
    ref<node> scope;
    struct frame *frame = nullptr;
    operation *loop = nullptr; // the innermost While of the frame

    name_path names[2];
    u32 name_count = 0;
    value args[ARG_COUNT];
    u32 arg_count = 0; // under `e`, the elements so far
    value result;
    const u8 *elements_end = nullptr; // under `e`, where the last declared element ended

    // For a `run` that has more to collect: carry on as another row, with `args` collected anew.
    acpi_status become(const opcode &other)
    {
        row = &other;
        next = other.operands;
        arg_count = 0;
        return AE_OK;
    }
};

// Runs statements and yields nothing.
inline constexpr opcode BLOCK{0, "{", nullptr};

} // namespace aml

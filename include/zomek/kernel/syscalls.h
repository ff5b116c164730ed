// The system-call table and the way through it. Each handler is declared by its own subsystem.

#pragma once

#include <zomek/common/types.h>

struct regs_t;

constexpr u32 MAX_SYSCALLS = 500;

enum syscall_number : u32 {
#define SYSCALL(number, name, flags) SYS_##name = number,
#define MISSING(number, name) SYS_##name = number,
#define OBSOLETE(number)
#define UNUSED(number)
#include <zomek/kernel/arch/syscall_list.h>
};

enum syscall_flags : u32 {
    SYSCALL_FL_NO_TRACE = 1 << 0,   // never reported to the tracer
    SYSCALL_FL_NO_SIGNALS = 1 << 1, // no delivery before or after the handler
    SYSCALL_FL_NO_PREEMPT = 1 << 2, // the handler runs with preemption disabled
    SYSCALL_FL_PASS_REGS = 1 << 3,  // the handler's first argument is the caller's regs_t
};

// Handlers take up to six register-sized arguments of their own types. The caller pops them, so
// every handler can be called with all six.
using syscall_handler = void (*)();

struct syscall_table_entry {
    syscall_handler handler; // null for an unused number
    u32 flags;
};

extern const syscall_table_entry syscalls[MAX_SYSCALLS];

// Runs the call that *r asks for and leaves its result in *r. Entered and left with interrupts
// enabled and preemption disabled.
void handle_syscall(regs_t *r);

// Answers a number that has no handler.
void unknown_syscall_int(regs_t *r, u32 number);

// From a number to its handler's address, or null, and back to the first such number, or -1.
void *get_syscall_func_ptr(u32 number);
int get_syscall_num(const void *handler);

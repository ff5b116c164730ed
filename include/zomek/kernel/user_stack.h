// Pushing onto a user program's stack, in the current address space.
//
// Even a fresh stack is copy-on-write and memory may run out, so each push is a checked copy that
// gives 0 or -EFAULT and moves the stack pointer only when it succeeds.

#pragma once

#include <zomek/common/types.h>

struct regs_t;

constexpr int MAX_USER_ARGS = 32;
constexpr int MAX_USER_ENV_VARS = 96;

[[nodiscard]] int push_on_user_stack(regs_t *r, ulong value);

// Pads with zeros to keep the stack aligned; the string starts at the new stack pointer.
[[nodiscard]] int push_string_on_user_stack(regs_t *r, const char *str);

// Builds what a program finds at its entry point. 0, -E2BIG or -ENOMEM.
[[nodiscard]] int push_args_on_user_stack(regs_t *r, const char *const *argv, int argc,
                                          const char *const *envp, int envc);

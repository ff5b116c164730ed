// The first contents of a new program's stack.

#pragma once

struct elf_program_info;
struct regs_t;

constexpr int MAX_USER_ARGS = 32;
constexpr int MAX_USER_ENV_VARS = 96;

// Pushes at `r->useresp` in the current address space, with an auxiliary vector that describes
// `image`. 0, -E2BIG or, since even a fresh stack is copy-on-write, -ENOMEM.
[[nodiscard]] int push_args_on_user_stack(regs_t *r, const char *const *argv, int argc,
                                          const char *const *envp, int envc,
                                          const elf_program_info &image);

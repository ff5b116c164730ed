// The stack that a new program finds, read upward from its stack pointer:
//
//     argc, argv[0] ... argv[argc - 1], 0, envp[0] ... envp[envc - 1], 0,
//     the auxiliary vector's pairs of type and value, the last AT_NULL, 0,
//     padding, the environment's strings, the arguments' strings
//
// The C library finds its page size in the vector, and its thread-locals' template through the
// program headers.

#include <zomek/kernel/user_stack.h>

#include <zomek/common/string.h>
#include <zomek/kernel/arch/regs.h>
#include <zomek/kernel/elf.h>
#include <zomek/kernel/elf_loader.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/user_copy.h>

constexpr size_t USER_STACK_ALIGN = 16;

constexpr ulong AT_NULL = 0;
constexpr ulong AT_PHDR = 3;
constexpr ulong AT_PHENT = 4;
constexpr ulong AT_PHNUM = 5;
constexpr ulong AT_PAGESZ = 6;
constexpr ulong AT_ENTRY = 9;

// Pads with zeros to keep the stack aligned; the data starts at the new stack pointer.
static int push_on_user_stack(regs_t *r, const void *data, size_t len)
{
    const size_t room = align_up(len, USER_STACK_ALIGN);
    const user_ptr<char> dest(r->useresp - room);

    if (copy_to_user(dest, data, len) || clear_user(dest + len, room - len))
        return -EFAULT;

    r->useresp = dest.addr();
    return 0;
}

static int push_string_on_user_stack(regs_t *r, const char *str)
{
    return push_on_user_stack(r, str, strlen(str) + 1);
}

// Pushes the strings, and appends their addresses and a null at *table.
static int push_strings(regs_t *r, const char *const *strings, int count, ulong **table)
{
    for (int i = 0; i < count; i++) {
        if (int rc = push_string_on_user_stack(r, strings[i]))
            return rc;
        *(*table)++ = r->useresp;
    }
    *(*table)++ = 0;
    return 0;
}

int push_args_on_user_stack(regs_t *r, const char *const *argv, int argc, const char *const *envp,
                            int envc, const elf_program_info &image)
{
    if (argc > MAX_USER_ARGS || envc > MAX_USER_ENV_VARS)
        return -E2BIG;

    const ulong aux_vector[][2] = {
        {AT_PAGESZ, PAGE_SIZE},  {AT_PHDR, image.phdr},   {AT_PHENT, sizeof(Elf32_Phdr)},
        {AT_PHNUM, image.phnum}, {AT_ENTRY, image.entry}, {AT_NULL, 0},
    };

    ulong block[1 + MAX_USER_ARGS + 1 + MAX_USER_ENV_VARS + 1 + 2 * ARRAY_SIZE(aux_vector)];
    ulong *end = block;
    *end++ = argc;

    // The whole stack is mapped, so a push can fail only for want of a page to copy into.
    if (push_strings(r, argv, argc, &end) || push_strings(r, envp, envc, &end))
        return -ENOMEM;

    for (const auto &[type, value] : aux_vector) {
        *end++ = type;
        *end++ = value;
    }

    return push_on_user_stack(r, block, (end - block) * sizeof(ulong)) ? -ENOMEM : 0;
}

// printk: a message cut to its buffer, one without its time stamp, and then a shrinking stack,
// which gets the short buffers and the "[LOWSS] " mark below 2 KB and a panic below 1.5 KB. What
// is left is counted from the base of the stack in use, wherever that lies.

#include "support.h"

#include <zomek/kernel/task.h>

static ulong free_stack()
{
    return get_stack_ptr() - reinterpret_cast<ulong>(get_curr_task()->kernel_stack);
}

[[gnu::noinline]] static void print_free_stack()
{
    printk("printk with %lu bytes of stack left\n", free_stack());
}

[[gnu::noinline]] static void print_with_free_stack(ulong left)
{
    const ulong now = free_stack();
    ASSERT(now > left + 256);

    auto *pad = static_cast<volatile char *>(__builtin_alloca(now - left));
    pad[0] = 0;
    print_free_stack();
}

SELF_TEST(printk, se_manual)
{
    printk("%300s|\n", "cut");
    printk("\x01\x01  without a time stamp\n");

    for (ulong left : {13000, 8000, 3000, 1900, 1400})
        print_with_free_stack(left);
    NOT_REACHED();
}

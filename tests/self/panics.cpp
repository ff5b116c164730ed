// Six ways to bring the kernel down, each of which must end in a readable report.
// Pointers pass through volatile variables, to keep the compiler from knowing better.

#include "support.h"

#include <zomek/common/string.h>

static const char *unreadable_string()
{
    const volatile ulong address = 1234;
    return reinterpret_cast<const char *>(address);
}

SELF_TEST(panic, se_manual)
{
    panic("test panic [str: '%s'][num: %d]", "test string", -123);
}

SELF_TEST(panic2, se_manual)
{
    panic("test panic [str: '%s'][num: %d]", unreadable_string(), -123);
}

SELF_TEST(panic3, se_manual)
{
    printk("unreadable string: %s", unreadable_string());
    NOT_REACHED();
}

// Not on the stack, which is about to be overwritten.
static char *volatile target;

SELF_TEST(so1, se_manual)
{
    printk("Causing intentionally a stack overflow: expect panic\n");

    char local;
    target = &local;
    memset(target, 'z', KERNEL_STACK_SIZE);
    NOT_REACHED();
}

SELF_TEST(so2, se_manual)
{
    printk("Causing intentionally a stack underflow: expect panic\n");

    static size_t distance;
    char local;
    target = &local;
    for (distance = 0; distance < KERNEL_STACK_SIZE; distance++)
        *(target - distance) = 'z';
    NOT_REACHED();
}

// The stack pointer itself ends up in the guard page, so the page fault has nowhere to go either.
[[gnu::noinline]] static void fill_oversized_frame()
{
    char array[KERNEL_STACK_SIZE];
    target = array;
    memset(target, 'z', sizeof(array));
    target = nullptr;
}

SELF_TEST(so3, se_manual)
{
    printk("Causing intentionally a double fault: expect panic\n");
    fill_oversized_frame();
    NOT_REACHED();
}

// The least panic(), for a program that uses this library without the kernel and supplies only
// printk() and vprintk(). In the kernel the real one takes its place.

#include <zomek/common/assert.h>

#include <cstdarg>

void printk(const char *fmt, ...);
void vprintk(const char *fmt, va_list args);

[[gnu::weak]] void panic(const char *fmt, ...)
{
    printk("\n********************* PANIC *********************\n");

    va_list args;
    va_start(args, fmt);
    vprintk(fmt, args);
    va_end(args);

    printk("\n");
    for (;;)
        asm volatile("");
}

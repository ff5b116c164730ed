// On the host, kernel messages are collected for the test to look at.

#include <host_printk.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/snprintk.h>

#include <cstring>
#include <utility>

static std::string messages;

void vprintk(const char *fmt, va_list args)
{
    char text[1024];
    vsnprintk(text, sizeof(text), fmt[0] == NO_PREFIX[0] ? fmt + strlen(NO_PREFIX) : fmt, args);
    messages += text;
}

void printk(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vprintk(fmt, args);
    va_end(args);
}

std::string take_kernel_messages()
{
    return std::exchange(messages, {});
}

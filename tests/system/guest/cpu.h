// What the tests of the processor's user-visible state have in common.

#pragma once

#include "harness.h"

#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <sys/syscall.h>
#include <time.h>

#define EFLAGS_TF 0x100
#define EFLAGS_IF 0x200
#define EFLAGS_DF 0x400
#define EFLAGS_IOPL 0x3000
#define EFLAGS_NT 0x4000
#define EFLAGS_VM 0x20000
#define EFLAGS_AC 0x40000

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

#define READ_SEGMENT(name)                                     \
    ({                                                         \
        uint16_t value_;                                       \
        __asm__ volatile("mov %%" name ", %0" : "=r"(value_)); \
        value_;                                                \
    })

#define LOAD_SEGMENT(name, selector) \
    __asm__ volatile("mov %0, %%" name : : "r"((uint32_t)(selector)) : "memory")

// Lets other tasks run, and comes back through the kernel's task switch.
static inline void nap(void)
{
    nanosleep(&(struct timespec){0, 1}, NULL);
}

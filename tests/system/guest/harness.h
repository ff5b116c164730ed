// The harness for tests that run inside the machine.
//
// A suite is one program. Each of its cases runs in a process and a process group of its own, in
// an empty directory, with only descriptors 0 to 2 open. Whatever a case leaves running or lying in
// that directory is cleared away, and the suite fails if the kernel then has less memory to give.

#pragma once

#include <errno.h>
#include <stdbool.h>
#include <sys/types.h>
#include <unistd.h>

// TEST(name) { ... } holds on Linux too. ZOMEK_TEST is for this kernel's own limits and choices.
#define TEST(name) DEFINE_TEST(name, true)
#define ZOMEK_TEST(name) DEFINE_TEST(name, false)

// A failed check prints its line and ends the process that made it, with status 1.
#define CHECK(condition) ((condition) ? (void)0 : fail_at(__FILE__, __LINE__, "%s", #condition))
#define CHECK_EQ(actual, expected) check_equal(__FILE__, __LINE__, #actual, actual, expected)
#define CHECK_STR(actual, expected) check_string(__FILE__, __LINE__, #actual, actual, expected)
#define FAIL(...) fail_at(__FILE__, __LINE__, __VA_ARGS__)

// OK(call) is the call's result, which must not be -1. FAILS(call, errno) is the opposite.
#define OK(call) check_ok(__FILE__, __LINE__, #call, (long)(call))
#define FAILS(call, error) check_fails(__FILE__, __LINE__, #call, (long)(call), error)

// Runs statements in a child, which then exits with 0; gives its pid. finish(pid) gives its status.
#define SPAWN(...)                       \
    ({                                   \
        const pid_t child_ = OK(fork()); \
        if (child_ == 0) {               \
            __VA_ARGS__;                 \
            _exit(0);                    \
        }                                \
        child_;                          \
    })

int finish(pid_t child);

// Statuses to compare with, as wait() gives them. finish() leaves out Linux's core-dump bit.
#define EXITED(code) ((code) << 8)
#define KILLED_BY(signum) (signum)

// The path of another program from this directory. Naming it so puts it on the suite's ramdisk.
#define GUEST_PROGRAM(name) "/initrd/bin/" name

// Addresses that no program may use.
#define UNMAPPED_ADDRESS ((void *)0x1000)
#define KERNEL_ADDRESS ((void *)0xC0100000)

bool on_linux(void);

// How many pages a process can get by raising its break until the kernel refuses.
long available_pages(void);

// The rest serves the macros.

struct test_case {
    const char *name;
    void (*run)(void);
    bool portable;
    struct test_case *next;
};

#define DEFINE_TEST(name, portable)                                            \
    static void test_##name(void);                                             \
    __attribute__((constructor)) static void add_##name(void)                  \
    {                                                                          \
        static struct test_case record = {#name, test_##name, portable, NULL}; \
        add_test_case(&record);                                                \
    }                                                                          \
    static void test_##name(void)

void add_test_case(struct test_case *record);
__attribute__((noreturn, format(printf, 3, 4))) void fail_at(const char *file, int line,
                                                             const char *format, ...);
void check_equal(const char *file, int line, const char *text, long long actual,
                 long long expected);
void check_string(const char *file, int line, const char *text, const char *actual,
                  const char *expected);
long check_ok(const char *file, int line, const char *text, long result);
void check_fails(const char *file, int line, const char *text, long result, int error);

// Each process has x87 and vector registers of its own, and so has each signal handler.
// The compiler is told to leave those registers alone, so they hold what the tests put there.

#include "cpu.h"

#include <cpuid.h>
#include <setjmp.h>
#include <string.h>

#define DEFAULT_X87_CONTROL 0x037F
#define DEFAULT_MXCSR 0x1F80

// Asked once: CPUID is slow in a virtual machine.
static bool has_avx;

__attribute__((constructor)) static void detect_avx(void)
{
    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    // A CPU with AVX is not enough: its instructions fault unless the kernel has turned XSAVE on,
    // which OSXSAVE shows.
    has_avx = (ecx & bit_AVX) && (ecx & bit_OSXSAVE);
}

struct state {
    uint8_t vector[32];
    uint32_t mxcsr;
    int32_t x87_top;
    uint32_t x87_control;
};

// The two low bits of the mark go into the rounding fields: mark 1 gives an x87 control of 0x077F
// and an MXCSR of 0x3F80. Mark 0 gives the defaults and zeros, as in a clean state.
static struct state marked(int mark)
{
    struct state s = {.mxcsr = DEFAULT_MXCSR | (mark & 3) << 13,
                      .x87_top = mark,
                      .x87_control = DEFAULT_X87_CONTROL | (mark & 3) << 10};
    memset(s.vector, mark, has_avx ? 32 : 16);
    return s;
}

static void load_registers(int mark)
{
    const struct state s = marked(mark);

    // FNINIT comes first: it empties the x87 stack, so that repeated loads cannot overflow it, and
    // it would undo the control word if it came later.
    __asm__ volatile("fninit; fldcw %0; fildl %1; ldmxcsr %2; movups %3, %%xmm7"
                     :
                     : "m"(s.x87_control), "m"(s.x87_top), "m"(s.mxcsr), "m"(s.vector));
    if (has_avx)
        __asm__ volatile("vmovups %0, %%ymm7" : : "m"(s.vector));
}

static void check_registers(int mark)
{
    const struct state expected = marked(mark);
    // Zeroed because not all of it is stored: FNSTCW writes 16 of the 32 bits, and without AVX the
    // upper half of the vector is left out.
    struct state s = {0};

    // FIST leaves the value on the stack, so the check can be repeated.
    __asm__ volatile("fnstcw %0; fistl %1; stmxcsr %2; movups %%xmm7, %3"
                     : "+m"(s.x87_control), "=m"(s.x87_top), "=m"(s.mxcsr), "+m"(s.vector));
    if (has_avx)
        __asm__ volatile("vmovups %%ymm7, %0" : "=m"(s.vector));

    CHECK_EQ(s.x87_control, expected.x87_control);
    CHECK_EQ(s.x87_top, expected.x87_top);
    CHECK_EQ(s.mxcsr, expected.mxcsr);
    CHECK(!memcmp(s.vector, expected.vector, sizeof(s.vector)));
}

static void check_registers_are_clean(void)
{
    // A clean x87 stack is empty, with no top to store, so a zero is pushed for the comparison
    // with mark 0.
    __asm__ volatile("fldz");
    check_registers(0);
}

TEST(a_first_use_shows_nothing_of_other_processes)
{
    CHECK_EQ(finish(SPAWN(load_registers(0x55))), EXITED(0));
    check_registers_are_clean();
}

static long cpu_milliseconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static void keep_registers(int mark)
{
    load_registers(mark);

    for (int i = 0; i < 10; i++) {
        nap();
        sched_yield();
        check_registers(mark);
    }

    // Long enough to be preempted.
    while (cpu_milliseconds() < 120)
        for (int i = 0; i < 1000; i++)
            check_registers(mark);
}

TEST(registers_survive_sleeping_yielding_and_preemption)
{
    const pid_t others[] = {SPAWN(keep_registers(1)), SPAWN(keep_registers(2))};

    keep_registers(3);
    for (size_t i = 0; i < COUNT(others); i++)
        CHECK_EQ(finish(others[i]), EXITED(0));
}

TEST(a_child_starts_with_a_copy)
{
    load_registers(1);
    // The nap gives the parent time to load 3 while the child holds 2; each must then still find
    // its own.
    const pid_t child = SPAWN(check_registers(1); load_registers(2); nap(); check_registers(2));

    load_registers(3);
    CHECK_EQ(finish(child), EXITED(0));
    check_registers(3);
}

static pid_t forked_in_handler;

static void use_the_fpu(int signum)
{
    check_registers_are_clean();
    load_registers(signum);

    // Both processes return from this handler, so the child too must get back the registers that
    // the signal interrupted. It sees 0 here, the parent sees its pid.
    if (signum == SIGUSR2)
        forked_in_handler = OK(fork());
}

TEST(handlers_start_clean_and_leave_no_trace)
{
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGUSR1);
    sigaddset(&both, SIGUSR2);

    signal(SIGUSR1, use_the_fpu);
    signal(SIGUSR2, use_the_fpu);

    // Delivered together, one follows the other without a return to this code.
    sigprocmask(SIG_BLOCK, &both, NULL);
    raise(SIGUSR1);
    raise(SIGUSR2);
    // Loaded while both signals are still pending, so that 1 is what the handlers interrupt.
    load_registers(1);
    sigprocmask(SIG_UNBLOCK, &both, NULL);

    check_registers(1);
    if (forked_in_handler)
        CHECK_EQ(finish(forked_in_handler), EXITED(0));
}

static sigjmp_buf escape;

static void jump_out(int signum)
{
    load_registers(signum);
    // Skips the return to the kernel that would bring back the interrupted registers, so the mark
    // just loaded stays, not the 2 from before.
    siglongjmp(escape, 1);
}

TEST(a_handler_that_jumps_out_keeps_its_own_state)
{
    signal(SIGUSR1, jump_out);
    signal(SIGHUP, use_the_fpu);

    load_registers(2);
    if (!sigsetjmp(escape, true))
        raise(SIGUSR1);

    check_registers(SIGUSR1);
    raise(SIGHUP);
    check_registers(SIGUSR1);
}

ZOMEK_TEST(a_first_use_without_memory_ends_only_that_process)
{
    // Only the child runs out: its first FPU instruction comes after the memory is gone, and this
    // process must live on to collect the status.
    const int status = finish(SPAWN({
        syscall(SYS_brk, 0x40000000 - 4096); // takes every page that there is
        __asm__ volatile("fldz");
    }));

    // Without AVX the save area is small enough to fit in a corner of the heap.
    CHECK(status == KILLED_BY(SIGKILL) || (status == EXITED(0) && !has_avx));
}

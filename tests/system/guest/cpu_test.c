// Processor exceptions in user mode, sysenter, and signal frames that a program has tampered with.

#include "cpu.h"

#include <fcntl.h>
#include <sys/mman.h>

// Runs faulting instructions, sysenter calls and edited signal frames, and checks the signal,
// result or registers that come of them. Cases that should be fatal run in children, whose status
// is compared with the expected one. Sysenter goes through a stub that loads registers from a
// struct and stores them back. Frame cases set a global function pointer and signal themselves;
// the handler passes that function the address of the saved frame, which the kernel reads again on
// return.
#define SYSEXIT_TRAMPOLINE 0xF8000000
#define SIGRETURN_TRAMPOLINE 0xF8000004

// Exceptions

#define MISDEED(name, code)                                  \
    static void name(void)                                   \
    {                                                        \
        __asm__ volatile(code : : : "eax", "edx", "memory"); \
    }

// Each string is the body of a function that is expected to die midway, so it may leave words on
// the stack. For bound, the pushes make the limits 0 and 1, and the index 2 lies outside; for
// into, 0x7fffffff plus 1 sets the overflow flag.
MISDEED(divide_by_zero, "xor %%eax, %%eax; div %%eax")
MISDEED(single_step, "pushf; orl $0x100, (%%esp); popf; nop; nop")
MISDEED(step_over_a_system_call, "mov $20, %%eax; pushf; orl $0x100, (%%esp); popf; int $0x80; nop")
MISDEED(overflow, "mov $0x7fffffff, %%eax; inc %%eax; into")
MISDEED(out_of_bounds, "push $1; push $0; mov $2, %%eax; bound %%eax, (%%esp); add $8, %%esp")
MISDEED(invalid_opcode, "ud2")
MISDEED(return_to_no_task, "pushf; orl $0x4000, (%%esp); popf; iret")
MISDEED(halt, "hlt")
MISDEED(disable_interrupts, "cli")
MISDEED(use_the_exit_port, "out %%al, $0xf4")
MISDEED(use_the_first_port, "in $0, %%al")
MISDEED(raise_a_double_fault, "int $8")
MISDEED(raise_the_timer_interrupt, "int $0x20")
MISDEED(raise_an_unused_vector, "int $0x81")
MISDEED(call_the_task_segment, "lcall $0x28, $0")
MISDEED(load_a_kernel_segment, "mov $0x28, %%eax; mov %%eax, %%fs")
MISDEED(load_from_the_ldt, "mov $0x0f, %%eax; mov %%eax, %%fs")
MISDEED(unmasked_x87_error, "push $0x37b; fldcw (%%esp); pop %%eax; fld1; fldz; fdivrp; fwait")
MISDEED(write_to_the_kernel, "movl $0, 0xC1000000")
MISDEED(write_to_the_trampolines, "movl $0, 0xF8000000")

#define ROW(misdeed, signum)      \
    {                             \
#misdeed, misdeed, signum \
    }

static const struct {
    const char *name;
    void (*commit)(void);
    // Must both kill a child that has no handler and be the number that a handler is called with.
    int signum;
} misdeeds[] = {
    ROW(divide_by_zero, SIGFPE),
    ROW(single_step, SIGTRAP),
    ROW(step_over_a_system_call, SIGTRAP),
    ROW(overflow, SIGSEGV),
    ROW(out_of_bounds, SIGSEGV),
    ROW(invalid_opcode, SIGILL),
    ROW(return_to_no_task, SIGSEGV),
    ROW(halt, SIGSEGV),
    ROW(disable_interrupts, SIGSEGV),
    ROW(use_the_exit_port, SIGSEGV),
    ROW(use_the_first_port, SIGSEGV),
    ROW(raise_a_double_fault, SIGSEGV),
    ROW(raise_the_timer_interrupt, SIGSEGV),
    ROW(raise_an_unused_vector, SIGSEGV),
    ROW(call_the_task_segment, SIGSEGV),
    ROW(load_a_kernel_segment, SIGSEGV),
    ROW(load_from_the_ldt, SIGSEGV),
    ROW(unmasked_x87_error, SIGFPE),
    ROW(write_to_the_kernel, SIGSEGV),
    ROW(write_to_the_trampolines, SIGSEGV),
};

TEST(each_exception_raises_its_signal)
{
    for (size_t i = 0; i < COUNT(misdeeds); i++) {
        const int signum = misdeeds[i].signum;
        const int plain = finish(SPAWN(misdeeds[i].commit()));
        // With _exit as the handler, the signal number becomes the exit status: SIGFPE, which is
        // 8, gives EXITED(8).
        const int handled = finish(SPAWN(signal(signum, _exit); misdeeds[i].commit()));

        if (plain != KILLED_BY(signum) || handled != EXITED(signum))
            FAIL("%s: statuses %#x and %#x", misdeeds[i].name, plain, handled);
    }
}

ZOMEK_TEST(a_breakpoint_goes_on)
{
    __asm__ volatile("int3");
}

TEST(a_system_call_needs_no_data_segment)
{
    long pid = SYS_getpid;
    uint16_t ds, es;

    // DS and ES hold the null selector across the call, so nothing here may touch memory through
    // them. The stack still works through SS, from which both are reloaded before compiled code
    // runs on.
    __asm__ volatile("mov %3, %%ds; mov %3, %%es; int $0x80;"
                     "mov %%ds, %1; mov %%es, %2; push %%ss; pop %%ds; push %%ss; pop %%es"
                     : "+a"(pid), "=&r"(ds), "=&r"(es)
                     : "r"(0));
    CHECK_EQ(pid, getpid());
    CHECK_EQ(ds | es, 0);
}

// Sysenter. Linux wants it used from its own vDSO only.

struct call {
    long eax, ebx, ecx, edx, esi, edi, ebp;
    long eflags; // set just before the instruction
};

// Loads all registers from *c, and stores them there afterwards.
void sysenter(struct call *c);
// After pusha the argument lies at 36(%esp), behind 32 bytes of registers and a return address.
// The inner call pushes the address to come back to, then ECX, EDX and EBP go below it, and EBP
// points at them. The way back must pop all four words, since 40(%esp) is then the argument again,
// with EAX pushed. The flags are loaded right before sysenter, and zeroed before popa so that C
// code does not run with DF or NT.
__asm__("sysenter:\n"
        "   pusha; mov 36(%esp), %eax\n"
        "   mov 4(%eax), %ebx; mov 8(%eax), %ecx; mov 12(%eax), %edx\n"
        "   mov 16(%eax), %esi; mov 20(%eax), %edi; mov 24(%eax), %ebp\n"
        "   call 1f\n"
        "   push %eax; mov 40(%esp), %eax; popl (%eax); pushf; popl 28(%eax)\n"
        "   mov %ebx, 4(%eax); mov %ecx, 8(%eax); mov %edx, 12(%eax)\n"
        "   mov %esi, 16(%eax); mov %edi, 20(%eax); mov %ebp, 24(%eax)\n"
        "   push $0; popf; popa; ret\n"
        "1: push %ecx; push %edx; push %ebp; mov %esp, %ebp\n"
        "   push 28(%eax); mov (%eax), %eax; popf\n"
        "   sysenter\n");

// Checks that the call has changed no register but EAX.
static long enter(struct call before)
{
    struct call c = before;
    sysenter(&c);

    CHECK(c.ebx == before.ebx && c.ecx == before.ecx && c.edx == before.edx);
    CHECK(c.esi == before.esi && c.edi == before.edi && c.ebp == before.ebp);
    CHECK_EQ(c.eflags & (EFLAGS_IF | EFLAGS_TF), EFLAGS_IF);
    return c.eax;
}

static volatile int handled;

static void count_signal(int signum)
{
    handled += signum;
}

ZOMEK_TEST(sysenter_makes_system_calls)
{
    CHECK_EQ(enter((struct call){SYS_getpid, 1, 2, 3, 4, 5, 6}), getpid());
    CHECK_EQ(enter((struct call){SYS_close, 99}), -EBADF);

    const long child = enter((struct call){SYS_fork, 1, 2, 3, 4, 5, 6});
    if (child == 0)
        _exit(7);
    CHECK_EQ(finish(child), EXITED(7));

    signal(SIGUSR1, count_signal);
    // The signal goes to the caller itself, so the handler runs on the way out of this very call,
    // and enter() still expects the registers unchanged.
    CHECK_EQ(enter((struct call){SYS_kill, getpid(), SIGUSR1, 3, 4, 5, 6}), 0);
    CHECK_EQ(handled, SIGUSR1);
}

ZOMEK_TEST(sysenter_passes_a_sixth_argument)
{
    const int fd = OK(open("file", O_CREAT | O_RDWR, 0644));
    OK(pwrite(fd, "second page", 12, 4096));

    // The sixth argument travels on the stack, where the stub has pushed EBP. The offset counts
    // units of 4096 bytes, so 1 finds the text written at 4096.
    const long page = enter((struct call){SYS_mmap2, 0, 4096, PROT_READ, MAP_SHARED, fd, 1});
    CHECK_STR((char *)page, "second page");
}

ZOMEK_TEST(sysenter_keeps_dangerous_flags_out_of_the_kernel)
{
    // Sysenter itself clears none of these flags, so each reaches the kernel's first instructions
    // as the program set it.
    const long flags[] = {EFLAGS_TF, EFLAGS_NT, EFLAGS_AC, EFLAGS_DF, EFLAGS_TF | EFLAGS_NT};
    const struct timespec a_tick = {0, 1};

    // Sleeping makes the kernel switch tasks with whatever flags it has.
    for (size_t i = 0; i < COUNT(flags); i++)
        CHECK_EQ(enter((struct call){SYS_nanosleep, (long)&a_tick, .eflags = flags[i]}), 0);
}

ZOMEK_TEST(sysenter_with_a_bad_stack_pointer_ends_the_program)
{
    void *const stacks[] = {NULL, UNMAPPED_ADDRESS, KERNEL_ADDRESS};

    for (size_t i = 0; i < COUNT(stacks); i++) {
        const pid_t child = SPAWN(__asm__ volatile("mov %0, %%ebp; sysenter"
                                                   :
                                                   : "d"(stacks[i]), "a"(SYS_getpid)));
        CHECK_EQ(finish(child), KILLED_BY(SIGSEGV));
    }
}

// Signal frames

// What a handler finds at its stack pointer.
struct frame {
    // This mirrors the stack word for word, lowest address first, so no field may move.
    uint32_t return_address, signum, padding[2];
    uint32_t kernel_resume_eip, custom_flags, gs, fs, es, ds;
    uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax, int_num, err_code;
    uint32_t eip, cs, eflags, useresp, ss;
};

void (*tamper)(struct frame *);

void tampering_handler(int signum);
// push %esp stores the value from before the push, which is the address of the frame; add drops
// it, and ret then uses return_address.
__asm__("tampering_handler: push %esp; call *tamper; add $4, %esp; ret");

// Gives the result of the kill() call that the handler interrupted.
static long signal_self(void (*with)(struct frame *))
{
    long result = SYS_kill;

    tamper = with;
    signal(SIGUSR1, tampering_handler);
    // DF is set when the signal arrives, so that inspect_frame can find it in the saved flags but
    // not in its own. Compiled code relies on DF being clear, hence the cld.
    __asm__ volatile("std; int $0x80; cld" : "+a"(result) : "b"(getpid()), "c"(SIGUSR1) : "memory");
    return result;
}

static void inspect_frame(struct frame *f)
{
    CHECK_EQ(__builtin_ia32_readeflags_u32() & EFLAGS_DF, 0);
    CHECK_EQ((uintptr_t)&f->signum % 16, 0);
    CHECK_EQ(f->return_address, SIGRETURN_TRAMPOLINE);
    CHECK_EQ(f->signum, SIGUSR1);
    CHECK(f->cs == 0x1B && f->ss == 0x23 && f->ecx == SIGUSR1 && f->eflags & EFLAGS_DF);
    // Sigreturn loads EAX from here, so kill() seems to return 42.
    f->eax = 42;
}

ZOMEK_TEST(a_handler_can_read_and_change_the_saved_registers)
{
    CHECK_EQ(signal_self(inspect_frame), 42);
}

static void ask_for_privileges(struct frame *f)
{
    f->kernel_resume_eip = (uintptr_t)ask_for_privileges;
    f->custom_flags = -1;
    // The low two bits of a selector are its privilege level: 0 here, against 3 in 0x1B and 0x23.
    f->cs = 0x08;
    f->ss = f->ds = f->es = f->fs = 0x10;
    f->eflags = EFLAGS_IOPL | EFLAGS_NT | EFLAGS_VM;
}

ZOMEK_TEST(a_forged_frame_gains_nothing)
{
    signal_self(ask_for_privileges);

    const uint32_t eflags = __builtin_ia32_readeflags_u32();
    CHECK_EQ(eflags & (EFLAGS_IOPL | EFLAGS_NT | EFLAGS_VM | EFLAGS_IF), EFLAGS_IF);
    CHECK_EQ(READ_SEGMENT("cs"), 0x1B);
    CHECK(READ_SEGMENT("ss") == 0x23 && READ_SEGMENT("ds") == 0x23 && READ_SEGMENT("es") == 0x23);
    CHECK_EQ(READ_SEGMENT("fs"), 0);
}

static void return_into_the_kernel(struct frame *f)
{
    f->eip = (uintptr_t)KERNEL_ADDRESS;
}

static void return_by_sysexit_with_a_kernel_stack(struct frame *f)
{
    f->eip = SYSEXIT_TRAMPOLINE;
    f->useresp = (uintptr_t)KERNEL_ADDRESS;
}

static void sigreturn_from(uintptr_t stack)
{
    // Once ESP is replaced the function cannot return, so the program goes on only if the kernel
    // accepts a frame there.
    __asm__ volatile("mov %0, %%esp; int $0x80" : : "d"(stack), "a"(SYS_rt_sigreturn));
}

static void lose_the_frame(struct frame *f)
{
    (void)f;
    sigreturn_from((uintptr_t)UNMAPPED_ADDRESS);
}

static void chain_onto_an_unmapped_stack(struct frame *f)
{
    // The signal is blocked while its handler runs, so this one stays pending until sigreturn,
    // which is then made with a bad stack. The table expects SIGKILL for that, and SIGSEGV for the
    // same address with nothing pending.
    kill(getpid(), f->signum);
    sigreturn_from((uintptr_t)UNMAPPED_ADDRESS);
}

static void chain_onto_a_kernel_stack(struct frame *f)
{
    kill(getpid(), f->signum);
    sigreturn_from((uintptr_t)KERNEL_ADDRESS + 0x100);
}

static void chain_onto_a_misaligned_stack(struct frame *f)
{
    kill(getpid(), f->signum);
    // The cast comes first, so this is one byte below the frame, not one struct.
    sigreturn_from((uintptr_t)f - 1);
}

ZOMEK_TEST(an_unusable_frame_ends_the_program)
{
    static const struct {
        void (*tamper)(struct frame *);
        int signum;
    } cases[] = {
        {return_into_the_kernel, SIGSEGV},
        {return_by_sysexit_with_a_kernel_stack, SIGSEGV},
        {lose_the_frame, SIGSEGV},
        {chain_onto_an_unmapped_stack, SIGKILL},
        {chain_onto_a_kernel_stack, SIGKILL},
        {chain_onto_a_misaligned_stack, SIGKILL},
    };

    for (size_t i = 0; i < COUNT(cases); i++) {
        const int status = finish(SPAWN(signal_self(cases[i].tamper)));
        if (status != KILLED_BY(cases[i].signum))
            FAIL("case %zu: status %#x", i, status);
    }
}

// How a signal handler is called, and how the code that it interrupted goes on.
//
//     the interrupted code's stack, down to a multiple of 16
//     its regs_t                                                   <- task::sig_frame
//     two words of padding
//     the signal's number
//     the address of the trampoline that calls rt_sigreturn        <- the handler's ESP
//
// There is one level: a handler that follows another reuses the first one's saved registers.

#include "entry.h"

#include <zomek/kernel/arch/task_fpu.h>
#include <zomek/kernel/exit.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/task.h>

// The ABI aligns a function's arguments to this.
constexpr ulong USERMODE_STACK_ALIGN = 16;

constexpr u32 USER_CHANGEABLE_EFLAGS = EFLAGS_CF | EFLAGS_PF | EFLAGS_AF | EFLAGS_ZF | EFLAGS_SF |
                                       EFLAGS_TF | EFLAGS_DF | EFLAGS_OF | EFLAGS_AC | EFLAGS_RF;

struct handler_call {
    ulong return_address;
    int signum;
    ulong padding[2];
};

static void use_flat_segments(regs_t *r)
{
    r->cs = X86_USER_CODE_SEL;
    r->ss = r->ds = r->es = X86_USER_DATA_SEL;
}

// The code there expects an ordinary state, whatever the program had been doing.
static void redirect(regs_t *r, ulong eip)
{
    use_flat_segments(r);
    r->eflags &= ~(EFLAGS_TF | EFLAGS_DF | EFLAGS_RF);
    r->eip = eip;
}

static int save_regs_on_user_stack(regs_t *r)
{
    regs_clean_selectors(r);

    const user_ptr<regs_t> frame(align_down<ulong>(r->useresp, USERMODE_STACK_ALIGN) - sizeof(*r));
    if (int rc = frame.write(*r))
        return rc;

    r->useresp = frame.addr();
    return 0;
}

int setup_sig_handler(task *ti, sig_state state, regs_t *r, ulong handler, int signum)
{
    const bool first_level = ti->nested_sig_handlers == 0;

    if (first_level) {
        if (state == sig_pre_syscall)
            r->eax = -EINTR;
        if (int rc = save_regs_on_user_stack(r))
            return rc;
        ti->sig_frame = r->useresp;
    }

    // After another handler, the stack pointer is wherever that one left it.
    const user_ptr<handler_call> call(r->useresp - sizeof(handler_call));
    if (!is_aligned(call.addr() + offsetof(handler_call, signum), USERMODE_STACK_ALIGN))
        return -EFAULT;
    if (int rc = call.write({post_sig_handler_user_vaddr, signum}))
        return rc;

    r->useresp = call.addr();
    redirect(r, handler);

    fpu_begin_handler(ti, first_level);
    ti->nested_sig_handlers++;
    return 0;
}

void restore_regs_from_user_stack(regs_t *r)
{
    regs_t saved;
    if (user_ptr<const regs_t>(r->useresp).read(&saved)) {
        enable_preemption();
        terminate_process(0, SIGSEGV);
    }

    // The program may have written anything there. It gets only what it could have set by itself.
    for (auto reg : {&regs_t::eax, &regs_t::ebx, &regs_t::ecx, &regs_t::edx, &regs_t::esi,
                     &regs_t::edi, &regs_t::ebp, &regs_t::eip, &regs_t::useresp})
        r->*reg = saved.*reg;

    r->eflags &= ~USER_CHANGEABLE_EFLAGS;
    r->eflags |= (saved.eflags & USER_CHANGEABLE_EFLAGS) | EFLAGS_IF;
    r->fs = u16(saved.fs) | X86_SEL_RPL_MASK;
    r->gs = u16(saved.gs) | X86_SEL_RPL_MASK;
    use_flat_segments(r);

    fpu_end_handler(get_curr_task());
}

void setup_pause_trampoline(regs_t *r)
{
    redirect(r, pause_trampoline_user_vaddr);
}

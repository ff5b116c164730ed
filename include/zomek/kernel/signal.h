// Signals: their numbers, sets of them, sending and delivery.
//
// A task runs one handler at a time; a second signal waits until the first handler returns and is
// then chained onto the same frame. All signal state is guarded by disabling preemption.

#pragma once

#include <zomek/kernel/user_ptr.h>

struct regs_t;
struct task;

// clang-format off
enum : int {
    SIGHUP  = 1,  SIGINT    = 2,  SIGQUIT = 3,  SIGILL   = 4,
    SIGTRAP = 5,  SIGABRT   = 6,  SIGBUS  = 7,  SIGFPE   = 8,
    SIGKILL = 9,  SIGUSR1   = 10, SIGSEGV = 11, SIGUSR2  = 12,
    SIGPIPE = 13, SIGALRM   = 14, SIGTERM = 15, SIGSTKFLT = 16,
    SIGCHLD = 17, SIGCONT   = 18, SIGSTOP = 19, SIGTSTP  = 20,
    SIGTTIN = 21, SIGTTOU   = 22, SIGURG  = 23, SIGXCPU  = 24,
    SIGXFSZ = 25, SIGVTALRM = 26, SIGPROF = 27, SIGWINCH = 28,
    SIGIO   = 29, SIGPWR    = 30, SIGSYS  = 31,
};
// clang-format on

constexpr int MAX_SIGNAL = 64;

// Signal n is bit n - 1, as user programs lay it out.
struct k_sigset {
    u32 words[2];

    constexpr bool has(int sig) const { return words[word_of(sig)] & bit_of(sig); }
    constexpr bool empty() const { return !(words[0] | words[1]); }
    constexpr void add(int sig) { words[word_of(sig)] |= bit_of(sig); }
    constexpr void remove(int sig) { words[word_of(sig)] &= ~bit_of(sig); }

    // The lowest signal in the set, or 0.
    constexpr int first() const
    {
        if (words[0])
            return std::countr_zero(words[0]) + 1;
        return words[1] ? std::countr_zero(words[1]) + 33 : 0;
    }

    constexpr k_sigset with(k_sigset other) const
    {
        return {{words[0] | other.words[0], words[1] | other.words[1]}};
    }

    constexpr k_sigset without(k_sigset other) const
    {
        return {{words[0] & ~other.words[0], words[1] & ~other.words[1]}};
    }

private:
    static constexpr u32 word_of(int sig) { return u32(sig - 1) / 32; }
    static constexpr u32 bit_of(int sig) { return 1u << u32(sig - 1) % 32; }
};

static_assert(sizeof(k_sigset) == 8);

// What a process does with a signal: one of these two, or the user address of a handler.
using sighandler_t = ulong;
constexpr sighandler_t SIG_DFL = 0;
constexpr sighandler_t SIG_IGN = 1;

struct k_sigaction {
    sighandler_t handler;
    ulong flags;
    ulong restorer;
    k_sigset mask;
};

static_assert(sizeof(k_sigaction) == 20 || sizeof(ulong) == 8); // fuzzers are built for the host

enum signal_send_flags : int {
    SIG_FL_PROCESS = 1 << 0, // for the whole process: the target must be its main task
    SIG_FL_FORCED = 1 << 1,  // raised by a fault: can be neither blocked, ignored nor put off
};

// The places on the way back to user mode where signals are delivered.
enum sig_state {
    sig_pre_syscall = 1, // before a system call's handler, which then does not run
    sig_in_syscall,      // after it
    sig_in_usermode,     // when switching to a task that was interrupted in user mode
    sig_in_return,       // in rt_sigreturn
    sig_in_fault,        // after a fault in user mode
};

// "SIGTERM" for 15; "" for a number without a name.
const char *get_signal_name(int sig);

// 0, or -ESRCH. Signal 0 only tests that the target exists. A task that stops itself loses the
// processor on its way back to user mode, so these may be called with preemption disabled.
int send_signal2(int pid, int tid, int sig, int flags);
int send_signal_to_group(int pgid, int sig);

inline int send_signal(int id, int sig, int flags)
{
    return send_signal2(id, id, sig, flags);
}

// Whether the current task has a signal to act on, and so must not go to sleep.
bool pending_signals();

// Whether `ti` has a signal pending that will kill it on its way back to user mode.
bool fatal_signal_pending(const task *ti);

// Acts on one pending signal of `ti`, whose user registers are *r: builds a handler's frame or
// kills the task. False when *r is left as it was. Preemption must be disabled exactly once; if
// `ti` is the current task and must die, the call does not return.
bool process_signals(task *ti, sig_state state, regs_t *r);

void drop_all_pending_signals(task *ti);
void reset_all_custom_signal_handlers(task *ti);

int sys_kill(int pid, int sig);
int sys_tkill(int tid, int sig);
int sys_tgkill(int tgid, int tid, int sig);
int sys_rt_sigaction(int sig, user_ptr<const k_sigaction> act, user_ptr<k_sigaction> oldact,
                     size_t sigsetsize);

// These are entered, and return, with preemption disabled.
int sys_rt_sigprocmask(int how, user_ptr<const k_sigset> set, user_ptr<k_sigset> oldset,
                       size_t sigsetsize);
int sys_rt_sigpending(user_ptr<k_sigset> set, size_t sigsetsize);
int sys_rt_sigsuspend(user_ptr<const k_sigset> mask, size_t sigsetsize);
int sys_pause();
long sys_rt_sigreturn();

// Only the rt_ forms exist.
int sys_signal();
int sys_sigaction();
int sys_sigprocmask();

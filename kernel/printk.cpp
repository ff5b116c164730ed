// printk(): formats a message, and writes it to the terminal or, when it cannot, queues it.

#include <zomek/common/arith.h>
#include <zomek/common/string.h>
#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/arch/task_state.h>
#include <zomek/kernel/clock.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/snprintk.h>
#include <zomek/kernel/task.h>
#include <zomek/kernel/term.h>
#include <zomek/modules/tracing.h>

#include "printk_ring.h"

#include <span>

static constexpr size_t MESSAGE_SIZE = 224;
static constexpr size_t LOW_STACK_MESSAGE_SIZE = 64;
static constexpr size_t PREFIX_SIZE = 32;

// Bytes of free stack below which the message is kept short, and below which it is too late.
static constexpr size_t LOW_STACK = 2048;
static constexpr size_t NO_STACK = 1536;

// A format may open with four bytes that are never printed: this one, a code and two fillers.
static constexpr char PRINTK_CTRL_CHAR = 0x01;
static constexpr char PRINTK_CTRL_NO_PREFIX = 0x01;
static constexpr size_t PRINTK_CTRL_SIZE = 4;

// Measured from the base of whichever stack is in use; for the other the difference is huge.
static size_t get_free_stack_space()
{
    const ulong sp = get_stack_ptr();
    const task *curr = get_curr_task();
    return min(sp - reinterpret_cast<ulong>(kernel_initial_stack),
               sp - reinterpret_cast<ulong>(curr ? curr->kernel_stack : nullptr));
}

static size_t format_message(std::span<char> buf, const char *fmt, va_list args)
{
    static constexpr char cut_mark[] = "[...]";

    const size_t len = vsnprintk(buf.data(), buf.size(), fmt, args);
    if (len < buf.size())
        return len;

    strcpy(&buf[len - sizeof(cut_mark)], cut_mark);
    return len - 1;
}

static size_t format_prefix(char *prefix, bool low_stack)
{
    const u32 ms_per_sec = 1000;
    const u64 ms = get_sys_time() / 1'000'000;
    return snprintk(prefix, PREFIX_SIZE, "[%5u.%03u] %s", u32(ms / ms_per_sec),
                    u32(ms % ms_per_sec), low_stack ? "[LOWSS] " : "");
}

static void print_message(std::span<char> buf, bool want_prefix, const char *fmt, va_list args)
{
    const size_t len = format_message(buf, fmt, args);
    const bool have_term = term_is_initialized();

    // Only an interrupt handler, then, can find the ring busy.
    preempt_guard no_preempt;

    const printk_entry entry = printk_ring_enter(strstr(buf.data(), "\n"));

    if (have_term && in_panic()) {
        printk_direct_flush(buf.data(), len, __in_panic_debugger ? PRINTK_DEBUGGER : PRINTK_PANIC);
        printk_ring_leave();
        return;
    }

    char prefix[PREFIX_SIZE];
    size_t prefix_len = 0;
    if (want_prefix && entry.starts_line)
        prefix_len = format_prefix(prefix, buf.size() == LOW_STACK_MESSAGE_SIZE);

    if (have_term)
        trace_printk_raw_int(1, buf.data(), len);

    if (have_term && !entry.nested) {
        printk_direct_flush(prefix, prefix_len, PRINTK_DIRECT);
        printk_direct_flush(buf.data(), len, PRINTK_DIRECT);
        printk_ring_drain(buf);
        return;
    }

    printk_ring_append(prefix, prefix_len);
    printk_ring_append(buf.data(), len);
    if (!have_term)
        printk_ring_leave();
}

// Not inlined, so that only the buffer that is chosen takes room on the stack.
template <size_t Size>
[[gnu::noinline]] static void print_on_stack(bool want_prefix, const char *fmt, va_list args)
{
    char buf[Size];
    print_message(buf, want_prefix, fmt, args);
}

void zomek_vprintk(u32 flags, const char *fmt, va_list args)
{
    bool want_prefix = !(flags & PRINTK_FL_NO_PREFIX);
    if (fmt[0] == PRINTK_CTRL_CHAR) {
        want_prefix &= fmt[1] != PRINTK_CTRL_NO_PREFIX;
        fmt += PRINTK_CTRL_SIZE;
    }

    // The cause of a panic may well be that there is no stack left.
    if (in_panic()) {
        static char p_buf[MESSAGE_SIZE];
        print_message(p_buf, false, fmt, args);
        return;
    }

    const size_t free_stack = get_free_stack_space();
    if (free_stack < NO_STACK)
        panic("No stack space for vprintk(\"%s\")", fmt);

    if (free_stack < LOW_STACK)
        print_on_stack<LOW_STACK_MESSAGE_SIZE>(want_prefix, fmt, args);
    else
        print_on_stack<MESSAGE_SIZE>(want_prefix, fmt, args);
}

void vprintk(const char *fmt, va_list args)
{
    zomek_vprintk(0, fmt, args);
}

void printk(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vprintk(fmt, args);
    va_end(args);
}

void printk_flush_ringbuf()
{
    char chunk[80];
    printk_ring_drain(chunk);
}

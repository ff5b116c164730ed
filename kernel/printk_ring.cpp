// The kernel message ring. Its whole state is one word that changes only by compare-and-swap.

#include <zomek/common/arith.h>
#include <zomek/common/assert.h>
#include <zomek/common/atomic.h>
#include <zomek/common/string.h>
#include <zomek/kernel/arch/interrupt_flag.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/power.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/term.h>
#include <zomek/kernel/tty.h>
#include <zomek/modules/tracing.h>

#include "printk_ring.h"

#include <bit>

static constexpr u32 RING_SIZE = 8 * KB;

namespace {

struct ring_state {
    u32 read_pos : 14;
    u32 write_pos : 14;
    u32 busy : 1; // a printk() is writing to the terminal
    u32 line_ended : 1;
    u32 unused : 2;

    // One byte always stays free, so equal positions mean an empty ring.
    u32 queued() const { return u32(write_pos - read_pos) % RING_SIZE; }
    u32 room() const { return RING_SIZE - 1 - queued(); }
};

} // namespace

bool __in_printk;

static char printk_rbuf[RING_SIZE];
static constinit u32 printk_rbuf_stat = std::bit_cast<u32>(ring_state{.line_ended = true});

static char &byte_at(u32 pos)
{
    return printk_rbuf[pos % RING_SIZE];
}

static ring_state load_state()
{
    return std::bit_cast<ring_state>(atomic_load(&printk_rbuf_stat));
}

// Applies `change` to the state, again if an interrupt got in between. Returns the state before.
template <typename Change>
static ring_state update_state(Change change)
{
    for (;;) {
        const ring_state old = load_state();
        ring_state next = old;
        change(next);

        u32 expected = std::bit_cast<u32>(old);
        if (atomic_compare_exchange(&printk_rbuf_stat, &expected, std::bit_cast<u32>(next)))
            return old;
    }
}

printk_entry printk_ring_enter(bool has_newline)
{
    const ring_state old = update_state([=](ring_state &s) {
        s.busy = true;
        s.line_ended = has_newline;
    });
    return {.nested = bool(old.busy), .starts_line = bool(old.line_ended)};
}

void printk_ring_leave()
{
    update_state([](ring_state &s) { s.busy = false; });
}

// All or nothing. The room is claimed first and filled afterwards.
static bool try_append(const char *text, size_t len)
{
    const ring_state old = update_state([=](ring_state &s) {
        if (len <= s.room())
            s.write_pos = (s.write_pos + len) % RING_SIZE;
    });
    if (len > old.room())
        return false;

    for (size_t i = 0; i < len; i++)
        byte_at(old.write_pos + i) = text[i];
    return true;
}

void printk_ring_append(const char *text, size_t len)
{
    static constexpr char dropped[] = "{_DROPPED_}\n";

    if (try_append(text, len))
        return;

    if (term_is_initialized())
        printk_direct_flush(text, len, PRINTK_RING_FULL);
    else
        try_append(dropped, min<size_t>(sizeof(dropped) - 1, load_state().room()));
}

// Gives the tracer's log the lines from before it existed, without their time stamps.
static void trace_early_lines()
{
    static constexpr u32 STAMP_SIZE = sizeof("[    0.000] ") - 1;
    static constexpr char cut_mark[] = "{...}";

    ASSERT(!are_interrupts_enabled());

    const ring_state s = load_state();
    const u32 end = s.read_pos + s.queued();

    for (u32 pos = s.read_pos; pos < end;) {
        if (end - pos >= STAMP_SIZE && byte_at(pos) == '[' &&
            byte_at(pos + STAMP_SIZE - 2) == ']' && byte_at(pos + STAMP_SIZE - 1) == ' ')
            pos += STAMP_SIZE;

        char line[192];
        size_t len = 0;
        char c = '\0';
        bool cut = false;

        while (pos < end && c != '\n') {
            c = byte_at(pos++);
            if (len < sizeof(line) - 1)
                line[len++] = c;
            else
                cut = true;
        }

        line[len] = '\0';
        if (cut)
            strcpy(&line[sizeof(line) - sizeof(cut_mark)], cut_mark);
        trace_printk_raw_int(1, line, len + 1);
    }
}

void printk_ring_drain(std::span<char> scratch)
{
    static bool drained_before;

    if (!drained_before && !in_panic()) {
        drained_before = true;
        init_trace_printk();
        trace_early_lines();
    }

    // The swap that finds the ring empty also clears `busy`. So a nested printk() either appends
    // in time for this loop, or finds the terminal free and writes for itself.
    size_t len;
    do {
        update_state([&](ring_state &s) {
            len = min<size_t>(s.queued(), scratch.size());
            for (size_t i = 0; i < len; i++)
                scratch[i] = byte_at(s.read_pos + i);

            s.read_pos = (s.read_pos + len) % RING_SIZE;
            if (!len)
                s.busy = false;
        });
        printk_direct_flush(scratch.data(), len, PRINTK_QUEUED);
    } while (len);
}

// Until there is a tty, nothing else turns a line feed into a new line.
static void write_without_tty(const char *buf, size_t len, printk_color color)
{
    for (size_t i = 0; i < len; i++) {
        if (buf[i] == '\n')
            term_write("\r", 1, color);
        term_write(&buf[i], 1, color);
    }
}

void printk_direct_flush(const char *buf, size_t len, printk_color color)
{
    if (!len)
        return;

    const bool was_in_printk = atomic_exchange(&__in_printk, true);

    if (!__curr_tty)
        write_without_tty(buf, len, color);
    else if (__in_kernel_shutdown)
        tty_write_on_all_ttys(buf, len);
    else
        term_write(buf, len, color);

    atomic_store(&__in_printk, was_in_printk);
}

// Any bytes written to a video tty or typed at it, between changes of its modes and its view, and
// reads of any size by two open files, which may or may not block.
// Besides the sanitizers' checks, the screen must always end up showing the terminal's cells.

#include "tests/unit/console/console_rig.h"

#include <zomek/kernel/printk.h>

#include <fuzzer/FuzzedDataProvider.h>

void printk(const char *, ...) {}

// An open file of the tty. A blocking read that has to wait is ended as if by a signal.
struct tty_reader {
    u8 buf[TTY_READ_BUF_SIZE];
    tty_handle_extra extra = {.read_buf = buf};
    char got[2 * TTY_READ_BUF_SIZE];

    // A file that poll() calls readable must not then make its reader wait, unless an interrupt's
    // output came in between (a terminal reset drops the input). A full queue without a line's end
    // is the other exception: a non-blocking reader is called to take the line's start, to make
    // room for the rest, and is told to come back for the whole of it.
    void read(tty *t, size_t size, bool nonblock)
    {
        const bool ready = tty_read_ready_int(t, &extra, nonblock);
        const bool start_of_long_line =
            tty_is_canonical(t) && ringbuf_is_full(&t->input_rb) && t->end_line_delim_count == 0;
        const bool interrupt_due = bool(screen.interrupt);
        const ssize_t rc = tty_read_int(t, &extra, nonblock, got, size);
        ASSERT(rc == -EINTR || rc == -EAGAIN || (rc >= 0 && size_t(rc) <= size));

        const bool interrupted = interrupt_due && !screen.interrupt;
        ASSERT(!ready || rc >= 0 || interrupted ||
               (rc == -EAGAIN && start_of_long_line && tty_inbuf_is_empty(t)));
    }
};

static void do_something(console_rig &rig, tty_reader (&readers)[2], FuzzedDataProvider &input)
{
    tty *t = &rig.t;
    const auto text = [&] { return input.ConsumeRandomLengthString(300); };
    const auto byte = [&] { return input.ConsumeIntegral<u8>(); };

    const std::function<void()> operations[] = {
        [&] { rig.write(text()); },
        [&] { rig.write("\x1b[" + text()); },
        [&] { rig.write(byte() & 1 ? "\x1b[?1049h" : "\x1b[?1049l"); },
        [&] { rig.type(text()); },
        [&] { rig.take_input(); },
        [&] {
            tty_reader &r = readers[byte() & 1];
            const bool nonblock = byte() & 1;
            r.read(t, input.ConsumeIntegralInRange<size_t>(0, sizeof(r.got)), nonblock);
        },
        [&] { screen.interrupt = [&rig, message = text()] { rig.write_from_interrupt(message); }; },
        [&] { t->tintf->scroll_up(t->term, byte()); },
        [&] { t->tintf->scroll_down(t->term, byte()); },
        [&] { t->tintf->set_col_offset(t->term, TERM_CURSOR_COL); },
        [&] { (byte() & 1 ? tty_set_kd_graphics_mode : tty_restore_kd_text_mode)(t); },
        [&] { rig.change_termios([&](termios &tio) { tio.c_cc[byte() % NCCS] = byte(); }); },
        [&] { rig.change_termios([&](termios &tio) { tio.c_iflag ^= 1 << byte() % 16; }); },
        [&] { rig.change_termios([&](termios &tio) { tio.c_oflag ^= 1 << byte() % 4; }); },
        [&] { rig.change_termios([&](termios &tio) { tio.c_lflag ^= 1 << byte() % 16; }); },
        [&] { host.allocations_left = byte() % 4 - 1; },
    };
    operations[byte() % std::size(operations)]();
}

extern "C" int LLVMFuzzerTestOneInput(const u8 *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    {
        const int rows = input.ConsumeIntegralInRange(1, 6);
        const int cols = input.ConsumeIntegralInRange(2, 20);
        const int history = input.ConsumeIntegralInRange(0, 5);
        console_rig rig(rows, cols, history, input.ConsumeBool() ? &scrolling_vi : &recording_vi);
        tty_reader readers[2];

        while (input.remaining_bytes() > 0) {
            do_something(rig, readers, input);
            ASSERT(rig.t.kd_gfx_mode || rig.screen_is_current());
        }
    }
    ASSERT(host.live_allocations == 0);
    return 0;
}

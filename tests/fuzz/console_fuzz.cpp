// Any bytes written to a video tty or typed at it, between changes of its modes and its view.
// Besides the sanitizers' checks, the screen must always end up showing the terminal's cells.

#include "tests/unit/console/console_rig.h"

#include <zomek/kernel/printk.h>

#include <fuzzer/FuzzedDataProvider.h>

void printk(const char *, ...) {}

static void do_something(console_rig &rig, FuzzedDataProvider &input)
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

        while (input.remaining_bytes() > 0) {
            do_something(rig, input);
            ASSERT(rig.t.kd_gfx_mode || rig.screen_is_current());
        }
    }
    ASSERT(host.live_allocations == 0);
    return 0;
}

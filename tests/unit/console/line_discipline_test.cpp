// From the keys typed at a video tty to what read() returns.

#include "console_rig.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace std::string_literals;

// A 4 by 20 console with one open handle on its tty, so that a test can type keys and see what a
// read on that handle gives.
struct reader : console_rig {
    reader() : console_rig(4, 20) {}

    // What read() gives, or its error in brackets. If it waits in vain, it is interrupted.
    std::string read(size_t size = 100)
    {
        // One string tells data from errors: a read of no bytes gives "", while a failure with
        // EINTR gives "[4]".
        std::string got(size, 0);
        const ssize_t rc = tty_read_int(&t, &extra, nonblock, got.data(), size);
        return rc >= 0 ? got.substr(0, rc) : "[" + std::to_string(-rc) + "]";
    }

    bool ready() { return tty_read_ready_int(&t, &extra, nonblock); }

    // Typed once a read has had to wait. The first wait is for the terminal's lock.
    void type_later(std::string keys)
    {
        // The hook is set again as long as it finds preemption enabled, as it is in the wait for
        // the lock. The keys are captured by value because the argument is gone by the time the
        // hook runs.
        host.meanwhile = [=, this] {
            if (is_preemption_enabled())
                type_later(keys);
            else
                type(keys);
        };
    }

    void set_noncanonical(u8 vmin, u8 vtime = 0)
    {
        change_termios([=](termios &tio) {
            tio.c_lflag &= ~ICANON;
            tio.c_cc[VMIN] = vmin;
            tio.c_cc[VTIME] = vtime;
        });
    }

    bool nonblock = false;
    u8 buf[TTY_READ_BUF_SIZE];
    // This points into the same object, so a copied reader would go on using the first one's
    // buffer.
    tty_handle_extra extra = {.read_buf = buf};
};

static const std::string INTERRUPTED = "[" + std::to_string(EINTR) + "]";
static const std::string WOULD_BLOCK = "[" + std::to_string(EAGAIN) + "]";

// Each case gets a new console. In the expected echo a bar ends a row, and empty rows at the
// bottom are left out.
TEST(line_discipline, keys_give_these_reads_echoes_and_signals)
{
    static const struct {
        u32 iflags, lflags; // those that differ from the defaults
        std::string keys;
        std::vector<std::string> reads;
        std::string echo;
        std::vector<int> signals;
    } cases[] = {
        {0, 0, "ab\177c\r", {"ac\n"}, "ac|"},
        {0, 0, "a\rb\nc", {"a\n", "b\n"}, "a|b|c|"},
        {0, 0, "a\r\177\177", {"a\n"}, "a|"},
        {0, 0, "\004ab\x04\x04", {"", "ab", ""}, "ab|"},
        {0, 0, "a\0b\r"s, {"a\0b\n"s}, "a^@b|"},
        {0, 0, "a b\x17\x15\r", {"a b\x17\x15\n"}, "a|"},
        {0, 0, "a\rb\003c\r", {"c\n"}, "a|b^Cc|", {SIGINT}},
        {0, 0, "a\x1c", {}, "a^\\|", {SIGQUIT}},
        {0, 0, "\x13\x11\x1a\x12\x16\x0f\r", {"\x0f\n"}, "^Z^R^O|"},
        {0, ISIG, "\003\r", {"\003\n"}, "^C|"},
        {0, ECHO, "a\rb", {"a\n"}, ""},
        {0, ECHOE, "ab\177\r", {"a\n"}, "ab^?|"},
        {0, ICANON, "a\177\x04", {"a", "\177", "\x04"}, "a^?^D|"},
        {IXON, 0, "\x13\r", {"\x13\n"}, "?|"},
        {IGNCR, 0, "a\r\n", {"a\n"}, "a|"},
        {ICRNL, 0, "a\r\n", {"a\r\n"}, "a^M|"},
        {INLCR, 0, "\n\r", {"\r\n"}, "^M|"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        reader r;
        r.change_termios([&](termios &tio) {
            // Toggling lets one mask turn off a flag that is on by default, like ICRNL, or turn on
            // one that is off, like IGNCR.
            tio.c_iflag ^= c.iflags;
            tio.c_lflag ^= c.lflags;
        });
        r.type(c.keys);

        EXPECT_EQ(screen.text(), c.echo);
        EXPECT_EQ(host.signals, c.signals);
        for (const std::string &expected : c.reads) {
            EXPECT_TRUE(r.ready());
            EXPECT_EQ(r.read(), expected);
        }
        // After the listed reads nothing may be left, so a blocking read can end only by
        // interruption.
        EXPECT_FALSE(r.ready());
        EXPECT_EQ(r.read(), INTERRUPTED);
    }
}

TEST(line_discipline, a_line_can_be_read_a_byte_at_a_time_but_not_before_it_is_finished)
{
    for (bool nonblock : {false, true}) {
        reader r;
        r.nonblock = nonblock;
        r.type("ax");
        // The x can still be erased, so not even the a before it may be handed out yet.
        EXPECT_EQ(r.read(1), nonblock ? WOULD_BLOCK : INTERRUPTED);

        r.type("\177b\r");
        for (const char *byte : {"a", "b", "\n"}) {
            EXPECT_TRUE(r.ready());
            EXPECT_EQ(r.read(1), byte);
        }
        EXPECT_FALSE(r.ready());
    }
}

TEST(line_discipline, lines_are_recounted_when_the_termios_change)
{
    reader r;
    tty_set_raw_mode(&r.t);
    r.type("a\nb;c\x04");
    // Raw mode queued the bytes without looking for line ends. They must be counted now, or the
    // finished line "a\n" would not be found.
    tty_reset_termios(&r.t);
    EXPECT_EQ(r.read(), "a\n");

    r.change_termios([](termios &tio) {
        tio.c_cc[VEOL] = ';';
        tio.c_cc[VEOF] = 0;
    });
    // With ';' as a line end "b;" is complete, but \x04 has become an ordinary byte, so "c\x04" is
    // an unfinished line.
    EXPECT_EQ(r.read(), "b;");
    EXPECT_FALSE(r.ready());

    host.reader_wakeups = 0;
    r.set_noncanonical(1);
    // A sleeping reader has to be woken, since the change of mode makes readable what was not.
    EXPECT_GT(host.reader_wakeups, 0);
    // VMIN is 1, so the read stops after the c and leaves \x04 in the queue.
    EXPECT_EQ(r.read(), "c");
}

TEST(line_discipline, a_full_queue_drops_keys_and_holds_up_those_who_can_wait)
{
    const std::string ringful(TTY_INPUT_BUF_SIZE, 'x');
    reader r;
    r.type(ringful + "lost\r");
    EXPECT_EQ(r.t.end_line_delim_count, 0);

    // The key below is sent by a caller that may wait. While it waits for room this hook empties
    // the queue, and then the Enter goes in.
    host.meanwhile = [&] { EXPECT_EQ(r.take_input(), ringful); };
    tty_send_keyevent(&r.t, make_key_event(0, '\r'), true);
    EXPECT_EQ(r.read(), "\n");
}

TEST(line_discipline, a_line_may_be_longer_than_the_queue)
{
    const std::string ringful(TTY_INPUT_BUF_SIZE, 'x');
    reader r;

    r.type(ringful);
    r.type_later("end\r");
    // The read must move the first ringful into the handle's buffer, or there would be no room for
    // the end of the line.
    EXPECT_EQ(r.read(5000), ringful + "end\n");

    r.type_later(ringful);
    EXPECT_EQ(r.read(5000), ringful) << "a signal must not cost what was taken before it";

    r.nonblock = true;
    // Each read takes a ringful into the handle's buffer and still reports that it would block.
    // The count starts at one ringful, so the loop stops one short, and the ringful after it fills
    // the buffer and ends the read without a line end.
    for (size_t held = ringful.size(); held < TTY_READ_BUF_SIZE; held += ringful.size()) {
        r.type(ringful);
        EXPECT_EQ(r.read(5000), WOULD_BLOCK);
    }
    r.type(ringful);
    EXPECT_EQ(r.read(5000), std::string(TTY_READ_BUF_SIZE, 'x'));
}

TEST(line_discipline, vmin_decides_when_a_noncanonical_read_returns)
{
    reader r;
    r.set_noncanonical(3);
    r.type("ab");
    EXPECT_FALSE(r.ready());
    r.type_later("cdefghi");
    EXPECT_EQ(r.read(), "abc");
    EXPECT_EQ(r.read(1), "d");
    // The bytes are taken in threes: after "d" went to a read of one byte, "ef" is left in the
    // handle and is given without waiting for a third.
    EXPECT_EQ(r.read(), "ef");
    EXPECT_EQ(r.read(), "ghi");

    r.type("j");
    r.type_later("k");
    EXPECT_EQ(r.read(1), "j");
    EXPECT_EQ(r.read(), "k") << "interrupted with one byte of three";

    r.nonblock = true;
    EXPECT_EQ(r.read(), WOULD_BLOCK);
    r.type("l");
    // Without blocking, one byte is enough although VMIN is 3.
    EXPECT_EQ(r.read(), "l");

    r.nonblock = false;
    r.set_noncanonical(0);
    EXPECT_FALSE(r.ready());
    EXPECT_EQ(r.read(), "");
    r.type("mn");
    EXPECT_EQ(r.read(), "mn");

    r.set_noncanonical(0, 1);
    // VTIME makes the empty read wait, where with both values at zero it returned "" at once.
    EXPECT_EQ(r.read(), INTERRUPTED);
}

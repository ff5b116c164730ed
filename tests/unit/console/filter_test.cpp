// What bytes written to a video tty do to its screen, its colours and its input.

#include "console_rig.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace std::string_literals;

// Kept as a literal of its own, because a hex escape takes in all the hex digits after it: in
// "\x1bc" the c would become part of the number.
#define ESC "\x1b"
#define CSI "\x1b["

// A row of screens.txt, which says how it is written.
struct screen_row {
    int line;
    std::string written;
    std::string text;
    int row, col;
};

static char unescape(std::istream &in)
{
    // Pairs of a letter and the byte it stands for. The letter t is found at 4 and gives the tab
    // at 5; a hit at an odd place is a raw control byte after the backslash, which is refused.
    static const std::string named = "n\nr\rt\ta\ab\bv\vf\fe\x1b\\\\\"\"";
    const char c = in.get();
    if (c == 'x') {
        char hex[3] = {};
        // Takes two characters and no more, unlike C, so \x41B is an A and then a B.
        in.read(hex, 2);
        return char(std::stoi(hex, nullptr, 16));
    }
    const size_t at = named.find(c);
    if (at == named.npos || at % 2)
        throw std::runtime_error("unknown escape");
    return named[at + 1];
}

static std::string read_string(std::istream &in)
{
    if ((in >> std::ws).get() != '"')
        throw std::runtime_error("a string was expected");

    std::string text;
    for (char c; (c = in.get()) != '"';) {
        // At the end of the line get() fails and c is no real character, so the stream is checked
        // before c is used.
        if (!in)
            throw std::runtime_error("unfinished string");
        text += c == '\\' ? unescape(in) : c;
    }
    return text;
}

static std::vector<screen_row> read_screens()
{
    std::ifstream file(SCREENS_TABLE);
    // A file that cannot be opened gives no rows, and the caller stops on that.
    EXPECT_TRUE(file) << SCREENS_TABLE;

    std::vector<screen_row> rows;
    std::string line;
    for (int number = 1; std::getline(file, line); number++) {
        if (line.empty() || line[0] == '#')
            continue;

        std::istringstream in(line);
        screen_row r = {.line = number};
        try {
            // A line that ends before its arrow does not loop here: read_string() finds no quote
            // and throws.
            while ((in >> std::ws).peek() != '=') {
                int times = 1;
                if (std::isdigit(in.peek()) && !(in >> times && in.get() == '*'))
                    throw std::runtime_error("a count is followed by '*'");
                const std::string piece = read_string(in);
                // A count repeats just the string after it: 3*"ab" "c" is written as abababc.
                while (times-- > 0)
                    r.written += piece;
            }
            std::string arrow;
            in >> arrow;
            r.text = read_string(in);
            std::string mark;
            if (arrow != "=>" || !(in >> r.row >> r.col) || (in >> mark && mark != "linux"))
                throw std::runtime_error("WRITTEN => SCREEN ROW COL [linux] was expected");
        } catch (const std::exception &e) {
            // A bad row fails the test under its line number, and the rows after it are still
            // read.
            ADD_FAILURE() << "screens.txt:" << number << ": " << e.what();
            continue;
        }
        rows.push_back(r);
    }
    return rows;
}

TEST(filter, sequences_give_these_screens_however_they_are_cut_into_writes)
{
    const std::vector<screen_row> rows = read_screens();
    ASSERT_FALSE(rows.empty());

    for (const auto &[line, written, text, row, col] : rows) {
        // Once in a single write and once byte by byte, so a sequence has to survive being cut
        // anywhere. An empty string makes the step 0, but then the loop below never starts.
        for (size_t piece : {written.size(), size_t(1)}) {
            SCOPED_TRACE("screens.txt:" + std::to_string(line));
            console_rig rig;
            for (size_t i = 0; i < written.size(); i += piece)
                rig.write(written.substr(i, piece));

            EXPECT_EQ(screen.text(), text);
            EXPECT_EQ(std::pair(screen.cursor_row, screen.cursor_col), std::pair(row, col));
            EXPECT_TRUE(screen.cursor_visible);
        }
    }
}

TEST(filter, a_rendition_colours_the_rest_of_its_write_and_later_ones)
{
    // The low digit is the foreground and the high one the background. 1;31 gives 4 + 8 = 0x0c,
    // and 7 swaps the digits to 0xc0. 32;43 gives 0x62, from which 39 restores the foreground to 7
    // and 49 the background to 0. The values 22, 98 and 108 change nothing.
    static const std::pair<const char *, u8> renditions[] = {
        {CSI "31m", 0x04},
        {CSI "1;31m", 0x0c},
        {CSI "1;31m" CSI "7m", 0xc0},
        {CSI "1;7;31m" CSI "m", 0x07},
        {CSI "93;104m", 0x9e},
        {CSI "1;96m", 0x0b},
        {CSI "32;43m" CSI "39m", 0x67},
        {CSI "32;43m" CSI "49m", 0x02},
        {CSI "1;35m" CSI "22;98;108m", 0x0d},
        {CSI "1;7;31m" ESC "c", 0x07},
        {CSI "1;7m" ESC "c" CSI "31m", 0x04},
    };
    for (auto [written, color] : renditions) {
        SCOPED_TRACE(testing::PrintToString(written));
        console_rig rig;
        // The x shares its write with the sequences, while the y depends on the colour being kept
        // for the next one.
        rig.write(written + "x"s);
        rig.write("y");
        EXPECT_EQ(screen.at(0, 0), make_cell('x', color));
        EXPECT_EQ(screen.at(0, 1), make_cell('y', color));
    }
}

TEST(filter, follows_the_termios)
{
    console_rig rig;
    rig.change_termios([](termios &tio) {
        tio.c_oflag &= ~ONLCR;
        tio.c_cc[VERASE] = '\b';
        tio.c_cc[VWERASE] = 0;
    });
    // Only \b erases now, so c goes and \x7f takes nothing more. The newline keeps column 2, and a
    // VWERASE of 0 makes neither NUL nor \x17 erase a word: both show as '?'. The s suffix keeps
    // the NUL in the string.
    rig.write("abc\x7f\b\n\0\x17"s);
    EXPECT_EQ(screen.text(), "ab|  ??|");
}

TEST(filter, replies_arrive_as_input_and_are_echoed)
{
    console_rig rig;
    // The cursor is at row 1, column 2, which the reply counts from 1 as 2;3. The request 7n gets
    // no reply.
    rig.write("\nab" CSI "6n" CSI "7n");
    EXPECT_EQ(screen.text(), "|ab^[[2;3R|");

    rig.write(CSI "5n" CSI "c" CSI "?c");
    EXPECT_EQ(rig.take_input(), CSI "2;3R" CSI "0n" CSI "?6c");
}

TEST(filter, a_reply_that_does_not_fit_is_dropped_whole)
{
    console_rig rig;
    for (int i = 0; i < 300; i++)
        rig.write(CSI "c");
    // Each reply is 5 bytes, and the 1500 in all must exceed the buffer. The division rounds down
    // to whole replies: 1024 bytes, say, would hold 204 of them, or 1020 bytes.
    EXPECT_EQ(rig.take_input().size(), TTY_INPUT_BUF_SIZE / 5 * 5);
}

TEST(filter, a_reply_whose_echo_is_a_question_gets_no_answer)
{
    console_rig rig;
    rig.change_termios([](termios &tio) {
        tio.c_lflag &= ~ECHOCTL;
        tio.c_cc[VSTOP] = '?';
    });
    // The '?' of the reply is taken as the stop character, and ESC is echoed as it is, so the echo
    // is CSI 6c, a question again. Answering it would put more than one reply in the input.
    rig.write(CSI "c");
    EXPECT_EQ(rig.take_input(), CSI "6c");
}

TEST(filter, a_full_reset_also_resets_the_tty)
{
    console_rig rig;
    rig.type("typed\n");
    tty_set_medium_raw_mode(&rig.t, true);
    tty_set_kd_graphics_mode(&rig.t);

    // Sent in graphics mode, where the reset still has to work and the text after it has to show.
    rig.write(ESC "cback");
    EXPECT_EQ(screen.text(), "back|");
    EXPECT_EQ(rig.take_input(), "");
    EXPECT_TRUE(tty_is_canonical(&rig.t));
    EXPECT_FALSE(rig.t.mediumraw_mode);
}

// What bytes written to a video tty do to its screen, its colours and its input.

#include "console_rig.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

#define ESC "\x1b"
#define CSI "\x1b["
#define FULL "0123456789abcdefghijABCDEFGHIJklmnopqrst" CSI "2;4H" // the cursor is on the 'd'
#define LINES "a\nb\nc\nd"

// On a screen of 4 rows by 10 columns.
static const struct {
    std::string written;
    std::string text;
    int row, col;
} screens[] = {
    // Text and control characters
    {"ab\ncd", "ab|cd|", 1, 2},
    {"abc\rX\a", "Xbc|", 0, 1},
    {"a\vb\fc", "a| b|  c|", 2, 3},
    {"abc\b\b\b\bX", "Xbc|", 0, 1},
    {"\0\x01\x80\xff"s, "????|", 0, 4},
    {"0123456789", "0123456789|", 0, 9},
    {"0123456789x", "0123456789|x|", 1, 1},
    {"0123456789\nx", "0123456789|x|", 1, 1},
    {LINES "\ne", "b|c|d|e|", 3, 1},
    {"a\tb\tc", "a       bc|", 0, 9},

    // The erase, word-erase and kill characters
    {"abc\x7f", "ab|", 0, 2},
    {"0123456789\x7f", "012345678|", 0, 9},
    {"a\t\x7fX", "aX|", 0, 2},
    {"\t\r01234567\x7f", "0123456|", 0, 7},
    {"ab cd  \x17", "ab|", 0, 3},
    {"ab\x15", "ab|", 0, 2},

    // Character sets
    {ESC "(0lqk" ESC "(Bl", "\xda\xc4\xbfl|", 0, 4},
    {"x\x0ex\x0fx", "x\xb3x|", 0, 3},
    {ESC ")B\x0ex" ESC ")Zx", "xx|", 0, 2},

    // Moving the cursor
    {CSI "3;5H", "", 2, 4},
    {"ab\n" CSI "H", "ab|", 0, 0},
    {"ab\n" CSI "0;0f", "ab|", 0, 0},
    {CSI ";5H", "", 0, 4},
    {"\23399;99H", "", 3, 9},
    {CSI "2B" CSI "5C" CSI "A" CSI "2D", "", 1, 3},
    {CSI "2e" CSI "a", "", 2, 1},
    {"ab" CSI "2E", "ab|", 2, 0},
    {CSI "4;4H" CSI "F", "", 2, 0},
    {CSI "3d" CSI "7G", "", 2, 6},
    {"ab" CSI "`", "ab|", 0, 0},
    {CSI "2;3H" CSI "s" CSI "H" CSI "u", "", 1, 2},
    {"a" ESC "Db", "a|b|", 1, 1},
    {"a\nb" ESC "Mc", "ac|b|", 0, 2},
    {"a" ESC "Mb", " b|a|", 0, 2},

    // Erasing, inserting and deleting
    {FULL CSI "J", "0123456789|abc|", 1, 3},
    {FULL CSI "1J", "|   defghij|ABCDEFGHIJ|klmnopqrst|", 1, 3},
    {FULL CSI "2J", "", 1, 3},
    {FULL CSI "3J", "", 1, 3},
    {"abcdef" CSI "3G" CSI "K", "ab|", 0, 2},
    {"abcdef" CSI "3G" CSI "1K", "  cdef|", 0, 2},
    {"abcdef" CSI "3G" CSI "2K", "", 0, 2},
    {"0123456789" CSI "3G" CSI "2@", "01  234567|", 0, 2},
    {"0123456789" CSI "3G" CSI "2P", "01456789|", 0, 2},
    {"0123456789" CSI "3G" CSI "2X", "01  456789|", 0, 2},
    {"0123456789" CSI "@" CSI "P" CSI "X" CSI "K", "0123456789|", 0, 9},
    {LINES CSI "2;2H" CSI "L", "a||b|c|", 1, 0},
    {LINES CSI "2;2H" CSI "2M", "a|d|", 1, 1},

    // Scroll regions
    {LINES CSI "S", "b|c|d|", 3, 1},
    {LINES CSI "2T", "||a|b|", 3, 1},
    {LINES CSI "2;3r", "a|b|c|d|", 0, 0},
    {LINES CSI "2;3r" CSI "3;2H\vx", "a|c|x|d|", 2, 1},
    {LINES CSI "2;3r" CSI "4H\nx", "a|b|c|x|", 3, 1},
    {LINES CSI "2;3r" CSI "9T", "a|||d|", 0, 0},
    {LINES CSI "1;3r" CSI "2H" CSI "L", "a||b|d|", 1, 0},
    {LINES CSI "1;2r" CSI "4H" CSI "L" CSI "M", "a|b|c|d|", 3, 0},
    {LINES CSI "2;3r" CSI "M", "b|c||d|", 0, 0},
    {LINES CSI "3;3r" CSI "9;99r\n", "b|c|d|", 3, 0},
    {LINES CSI "2;3r" CSI "r" CSI "S", "b|c|d|", 0, 0},

    // The alternate screen, and the full reset
    {"ab" CSI "?1049hc", "abc|", 0, 3},
    {"ab" CSI "?1049h" CSI "2J\nx" CSI "?1049h" CSI "?1049l", "ab|", 0, 2},
    {"ab" CSI "?1049l", "ab|", 0, 2},
    {CSI "?1049h" CSI "1;2r" CSI "?1049l" LINES, "a|b|c|d|", 3, 1},
    {CSI "1;2r" CSI "?25l" ESC "(0\x0ex" ESC "c" LINES, "a|b|c|d|", 3, 1},

    // Numbers too large for anything
    {CSI "40000C", "", 0, 9},
    {CSI "99999999999999999999B", "", 3, 0},
    {"\n" CSI "2147483647E", "", 3, 0},
    {LINES CSI "4096S", "", 3, 1},
    {"ab" CSI "4098J" CSI "65538K", "ab|", 0, 2},
    {"ab\r" CSI "65536P", "", 0, 0},

    // Sequences that are unknown, broken or too long
    {"a" CSI "5zb" CSI "?7hc" CSI "?2Jd", "abcd|", 0, 4},
    {"a" CSI "2\nb", "ab|", 0, 2},
    {CSI "3" CSI "2C" ESC "(" CSI "C", "", 0, 3},
    {ESC "7swallowed Xa", "a|", 0, 1},
    {CSI + std::string(63, '0') + "2Cx", "  x|", 0, 3},
    {CSI + std::string(65, '0') + "2C", "2C|", 0, 2},
    {CSI + std::string(64, ' ') + "Cx", " x|", 0, 2},
    {CSI + std::string(65, ' ') + "C", "C|", 0, 1},
    {CSI "2;3" + std::string(40, ';') + "9H", "", 1, 2},
};

TEST(filter, sequences_give_these_screens_however_they_are_cut_into_writes)
{
    for (const auto &[written, text, row, col] : screens) {
        for (size_t piece : {written.size(), size_t(1)}) {
            SCOPED_TRACE(testing::PrintToString(written));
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
    rig.write("abc\x7f\b\n\0\x17"s);
    EXPECT_EQ(screen.text(), "ab|  ??|");
}

TEST(filter, replies_arrive_as_input_and_are_echoed)
{
    console_rig rig;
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
    EXPECT_EQ(rig.take_input().size(), TTY_INPUT_BUF_SIZE / 5 * 5);
}

TEST(filter, a_reply_whose_echo_is_a_question_gets_no_answer)
{
    console_rig rig;
    rig.change_termios([](termios &tio) {
        tio.c_lflag &= ~ECHOCTL;
        tio.c_cc[VSTOP] = '?';
    });
    rig.write(CSI "c");
    EXPECT_EQ(rig.take_input(), CSI "6c");
}

TEST(filter, a_full_reset_also_resets_the_tty)
{
    console_rig rig;
    rig.type("typed\n");
    tty_set_medium_raw_mode(&rig.t, true);
    tty_set_kd_graphics_mode(&rig.t);

    rig.write(ESC "cback");
    EXPECT_EQ(screen.text(), "back|");
    EXPECT_EQ(rig.take_input(), "");
    EXPECT_TRUE(tty_is_canonical(&rig.t));
    EXPECT_FALSE(rig.t.mediumraw_mode);
}

// Strings, number conversion and the formatter.

#include <zomek/common/errno.h>
#include <zomek/common/itoa.h>
#include <zomek/common/string.h>
#include <zomek/kernel/snprintk.h>

#include <gtest/gtest.h>

#include <memory>

using namespace std::string_literals;

static std::string format(const char *fmt, ...)
{
    char buf[128];
    va_list args;
    va_start(args, fmt);
    const int len = vsnprintk(buf, sizeof(buf), fmt, args);
    va_end(args);
    // The length comes from the formatter and not from strlen(), so a NUL inside the output would
    // make the comparison fail.
    return {buf, size_t(len)};
}

TEST(Strings, DifferFromLibcWhereTheKernelSaysSo)
{
    char buf[] = "#####";
    // These three calls build on each other's result in `buf`. A full copy of three characters
    // adds no terminator, and a short one adds a single NUL without padding the rest, so the old
    // '#' characters show through.
    EXPECT_EQ(std::string(zomek_strncpy(buf, "abc", 3), 5), "abc##");
    EXPECT_EQ(std::string(zomek_strncpy(buf, "xy", 5), 5), "xy\0##"s);
    EXPECT_STREQ(zomek_strncat(buf, "1234", 2), "xy12");

    EXPECT_STREQ(zomek_strstr("aab", "ab"), "ab");
    EXPECT_EQ(zomek_strstr("aa", "aab"), nullptr);
    // An empty needle is not found here, whereas libc would return the haystack.
    EXPECT_EQ(zomek_strstr("abc", ""), nullptr);

    EXPECT_EQ(stricmp("ZoMeK", "zOmEk"), 0);
    // By raw bytes 'a' (97) comes after 'B' (66), so this holds only if case is folded before
    // comparing.
    EXPECT_LT(stricmp("a", "B"), 0);

    for (int c = -1; c < 256; c++) {
        EXPECT_EQ(!zomek_isxdigit(c), !isxdigit(c)) << c;
        EXPECT_EQ(!zomek_isspace(c), !isspace(c)) << c;
    }
}

TEST(Numbers, Parse)
{
    // `taken` is how far `end` moves. After a range error it stays on the first digit, past the
    // sign if there is one: 0 for 2147483648 but 1 for -2147483649. Parsing stops at the first
    // character that is no digit of the base, so "1012" in base 2 gives 101, which is 5.
    const struct {
        const char *text;
        int base;
        bool is_signed;
        s64 value;
        int error, taken;
    } rows[] = {
        {"-05", 10, true, -5, 0, 3},
        {"12z", 10, true, 12, 0, 2},
        {"-2147483648", 10, true, INT32_MIN, 0, 11},
        {"2147483648", 10, true, 0, -ERANGE, 0},
        {"-2147483649", 10, true, 0, -ERANGE, 1},
        {"-", 10, true, 0, -EINVAL, 1},
        {"+1", 10, true, 0, -EINVAL, 0},
        {" 1", 10, true, 0, -EINVAL, 0},
        {"1012", 2, true, 5, 0, 3},
        {"7\xb7", 16, true, 7, 0, 1},
        {"fFffFfff", 16, false, UINT32_MAX, 0, 8},
        {"100000000", 16, false, 0, -ERANGE, 0},
        {"0x10", 16, false, 0, 0, 1},
        {"-1", 10, false, 0, -EINVAL, 0},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        const char *end;
        // No row expects 1, so the parser has to store an error code on success too.
        int error = 1;
        EXPECT_EQ(row.is_signed ? s64{zomek_strtol(row.text, &end, row.base, &error)}
                                : s64{zomek_strtoul(row.text, &end, row.base, &error)},
                  row.value);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(end - row.text, row.taken);
    }
}

TEST(Numbers, Print)
{
    // Room for 64 binary digits and the terminator. The comma expressions below run the conversion
    // and then yield the buffer.
    char buf[65];
    EXPECT_EQ((uitoa64(UINT64_MAX, buf, 2), buf), std::string(64, '1'));
    EXPECT_STREQ((uitoa32(0, buf, 7), buf), "0");
    EXPECT_STREQ((uitoa32_hex_fixed(0x1A, buf), buf), "0000001a");
    EXPECT_STREQ((uitoa32_hex_fixed(0xFEDCBA98, buf), buf), "fedcba98");
    EXPECT_STREQ((uitoa64_hex_fixed(0x1A00000002, buf), buf), "0000001a00000002");
    EXPECT_DEATH(uitoa32(1, buf, 17), "IN_RANGE_INC");
}

TEST(Formatter, Conversions)
{
    // There is no terminator, so %s must stop at its precision without looking at the next byte.
    const auto unterminated = std::make_unique<std::array<char, 4>>(std::array{'_', 'S', 'B', '_'});

    // A negative `*` width means left alignment. Arguments are cut to the size named: 200 as a
    // signed char is 200 - 256 = -56, and 70000 as a short is 70000 - 65536 = 4464. An unknown
    // conversion is copied out without its length modifier, so %lk gives %k.
    const std::pair<std::string, const char *> rows[] = {
        {format("%5d|%-5d|%05d|%*d|%-*d|", 42, 42, 42, -5, 42, 3, 1),
         "   42|42   |00042|42   |1  |"},
        {format("%5.3d|%.2d", 42, 12345), "042|12"},
        {format("%05d|%.5d|%0-5d|%-5.3d|", -42, -42, 42, 42), "-0042|-0042|42   |042   |"},
        {format("%d %lld", INT32_MIN, INT64_MIN), "-2147483648 -9223372036854775808"},
        {format("%hhd %hu %llo %zu", 200, 70000, UINT64_MAX, size_t{7}),
         "-56 4464 1777777777777777777777 7"},
        {format("%#x %#010x %#X %#o %#6x", 255, 255, 255, 8, 1), "0xff 0x000000ff 0xFF 010    0x1"},
        {format("%p|%10p", nullptr, 0x1000), "0x00000000|  0x00001000"},
        {format("%5.2s|%s|%-4s|%.*s|", "abcd", nullptr, "a", -1, "x"), " ab|(null)|a   ||"},
        {format("%4.4s %.*s", unterminated.get(), 2, unterminated.get()), "_SB_ _S"},
        {format("%c%c%03c%%", 'a', 0, 'b'), "a  b%"},
        {format("%lk %5k %-3k %#05k %f %llld %hld %5#"), "%k %5k %-3k %#05k %f %ld %ld %5#"},
        {format("a%\xe9 b%5"), "a\xe9 b"},
        {format("%99999999999d"), "%99999999999d"},
    };

    for (const auto &[got, expected] : rows)
        EXPECT_EQ(got, expected);
}

TEST(Formatter, NeverLeavesItsBuffer)
{
    const std::string whole = "ab   42 %5k";

    for (size_t size = 0; size <= whole.size() + 1; size++) {
        const auto buf = std::make_unique<char[]>(size); // exactly sized, for ASan to guard
        const char *fmt = size ? "ab%5d %5k" : "%d";
        // Cut or not, the result is at most the buffer size. The text has 11 characters, so sizes
        // 11 and 12 both return 11, but only 12 leaves room for the last character and the
        // terminator.
        EXPECT_EQ(size_t(snprintk(buf.get(), size, fmt, 42)), std::min(size, whole.size()));
        if (size) {
            EXPECT_EQ(buf.get(), whole.substr(0, size - 1));
        }
    }
}

// Number conversion: each direction is written once, for every integer type.

#include <zomek/common/arith.h>
#include <zomek/common/assert.h>
#include <zomek/common/errno.h>
#include <zomek/common/itoa.h>
#include <zomek/common/string.h>

#include <utility>

// Converts integers to text and back through templates that the typed functions at the end
// instantiate. Output is produced lowest digit first and then reversed, except for fixed-width
// hex, which starts from the top. Input is accumulated with a check for overflow at each digit,
// and the outcome is reported apart from the value. Buffers belong to the caller, who must make
// them large enough.
static constexpr char DIGITS[] = "0123456789abcdef";

template <typename T>
static void to_text(T value, char *buf, int base)
{
    ASSERT(IN_RANGE_INC(base, 2, 16));

    // Negated as an unsigned number, because the most negative value has no opposite.
    const bool negative = std::cmp_less(value, 0);
    std::make_unsigned_t<T> magnitude = value;
    if (negative)
        magnitude = -magnitude;

    size_t len = 0;
    // The body runs at least once, so 0 becomes "0". For -42 the buffer holds "24-" before it is
    // reversed.
    do {
        buf[len++] = DIGITS[magnitude % base];
        magnitude /= base;
    } while (magnitude);

    if (negative)
        buf[len++] = '-';
    buf[len] = '\0';
    str_reverse(buf, len);
}

template <typename T>
static void to_fixed_hex(T value, char *buf)
{
    // Starts at the highest digit and keeps leading zeros: a u32 always gives 8 digits.
    for (int shift = 8 * sizeof(T) - 4; shift >= 0; shift -= 4)
        *buf++ = DIGITS[(value >> shift) & 0xF];
    *buf = '\0';
}

template <typename T>
static T from_text(const char *s, const char **endptr, int base, int *error)
{
    ASSERT(IN_RANGE_INC(base, 2, 16));

    int sign = 1;
    // For an unsigned type the '-' is left in place, is no digit, and so ends in -EINVAL.
    if (std::is_signed_v<T> && *s == '-') {
        sign = -1;
        s++;
    }

    T value = 0;
    // Stands unless a digit is found. Spaces, '+' and "0x" get no special treatment, so "0x10"
    // reads as 0 and stops at the 'x'.
    int rc = -EINVAL;
    const char *end = s;
    for (int digit; IN_RANGE_INC(digit = digit_value(*end), 0, base - 1); end++) {
        rc = 0;
        // Digits are subtracted for a negative number, since the lowest value has no positive
        // counterpart to build up first.
        if (mul_overflows(value, base, &value) || add_overflows(value, sign * digit, &value)) {
            rc = -ERANGE;
            value = 0;
            end = s;
            break;
        }
    }

    if (error)
        *error = rc;
    // Text after the number is no error; a caller that minds must look at *endptr.
    if (endptr)
        *endptr = end;
    return value;
}

// clang-format off
void itoa32(s32 value, char *buf)             { to_text(value, buf, 10); }
void itoa64(s64 value, char *buf)             { to_text(value, buf, 10); }
void itoaN(long value, char *buf)             { to_text(value, buf, 10); }
void uitoa32(u32 value, char *buf, int base)  { to_text(value, buf, base); }
void uitoa64(u64 value, char *buf, int base)  { to_text(value, buf, base); }
void uitoaN(ulong value, char *buf, int base) { to_text(value, buf, base); }
void uitoa32_hex_fixed(u32 value, char *buf)  { to_fixed_hex(value, buf); }
void uitoa64_hex_fixed(u64 value, char *buf)  { to_fixed_hex(value, buf); }
void uitoaN_hex_fixed(ulong value, char *buf) { to_fixed_hex(value, buf); }
// clang-format on

long zomek_strtol(const char *s, const char **endptr, int base, int *error)
{
    return from_text<long>(s, endptr, base, error);
}

ulong zomek_strtoul(const char *s, const char **endptr, int base, int *error)
{
    return from_text<ulong>(s, endptr, base, error);
}

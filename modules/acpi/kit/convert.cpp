/*
 * Converts AML values in place between integers, strings and buffers. Each conversion starts in
 * resolve_to_scalar, which reads through references and turns away other kinds, and then replaces
 * the value's contents. The implicit and explicit forms share one routine and differ in the base
 * or separator they pass to it.
 */
#include "convert.h"

#include <zomek/common/arith.h>
#include <zomek/common/string.h>

#include "reference.h"

namespace aml {

// Counts the digits first, then fills them in from the last to the first. No NUL is written, and
// the caller provides the room. 0x1F in base 16 with four digits gives 001F; zero with no minimum
// gives nothing.
char *write_digits(char *out, u64 number, u32 base, u32 min_digits)
{
    u32 count = 0;
    for (u64 rest = number; rest || count < min_digits; rest /= base)
        count++;
    for (u32 i = count; i--; number /= base)
        out[i] = "0123456789ABCDEF"[number % base];
    return out + count;
}

// Stops without complaint at the first character that is no digit or would overflow the integer.
static u64 parse_integer(const char *text, u32 base)
{
    // With four-byte integers the shift is 32 and the limit 0xffffffff.
    const u64 largest = ~0ull >> (64 - 8 * integer_bytes);

    while (*text == ' ' || *text == '\t')
        text++;
    // The prefix overrides the caller's base, so "0x10" gives 16 even in an explicit conversion.
    if (text[0] == '0' && (text[1] | 0x20) == 'x') {
        text += 2;
        base = 16;
    }

    u64 number = 0;
    // The cast makes a negative digit_value huge, so one comparison ends the loop at non-digits
    // and at digits too high for the base.
    for (u32 digit; (digit = u32(digit_value(*text))) < base; text++) {
        // Tested before multiplying, which could wrap. With four-byte integers "123456789" in base
        // 16 stops before the 9 and gives 0x12345678.
        if (number > (largest - digit) / base)
            break;
        number = number * base + digit;
    }
    return number;
}

static acpi_status resolve_to_scalar(value &v)
{
    TRY(resolve(v));
    if (v.type == kind::none)
        return AE_AML_UNINITIALIZED;
    return v.type == kind::integer || v.is_bytes() ? AE_OK : AE_AML_OPERAND_TYPE;
}

static acpi_status to_integer(value &v, u32 string_base)
{
    TRY(resolve_to_scalar(v));
    if (v.type == kind::integer)
        return AE_OK;

    const bytes &source = *v.as<bytes>();
    u64 number = 0;
    // A buffer gives its first eight bytes at most, lowest first: {0x34, 0x12} becomes 0x1234.
    if (v.type == kind::string)
        number = parse_integer(source.text(), string_base);
    else if (source.size)
        memcpy(&number, source.data, min<u32>(source.size, sizeof(number)));
    else
        return AE_AML_OUT_OF_BOUNDS;

    v.set_integer(number);
    return AE_OK;
}

acpi_status to_integer(value &v)
{
    return to_integer(v, 16);
}

acpi_status to_integer_explicit(value &v)
{
    return to_integer(v, 10);
}

acpi_status to_buffer(value &v)
{
    TRY(resolve_to_scalar(v));
    if (v.type == kind::integer)
        return make_bytes(kind::buffer, integer_bytes, v, &v.number);
    if (v.type == kind::string) // the NUL comes along
        return make_bytes(kind::buffer, v.as<bytes>()->size + 1, v, v.as<bytes>()->data);
    return AE_OK;
}

// How a number, or each byte of a buffer, is spelled.
struct notation {
    u8 base;
    char separator;
};

static acpi_status spell(value &v, notation how)
{
    TRY(resolve_to_scalar(v));
    const bool hex = how.base == 16;

    if (v.type == kind::string)
        return AE_OK;

    if (v.type == kind::integer) {
        char text[20];
        // The largest u64 has 20 decimal digits, which just fit. Hexadecimal is padded to the full
        // integer width.
        const char *end = write_digits(text, v.number, how.base, hex ? 2 * integer_bytes : 1);
        return make_bytes(kind::string, u64(end - text), v, text);
    }

    // Keeps the buffer alive while v is overwritten with the string.
    const ref<bytes> source = v.as<bytes>();
    // Five bytes for each source byte: four for 0xFF and one for the separator.
    TRY(make_bytes(kind::string, u64(source->size) * sizeof("0xFF"), v));

    char *const text = reinterpret_cast<char *>(v.as<bytes>()->data);
    char *end = text;
    for (u32 i = 0; i < source->size; i++) {
        if (i)
            *end++ = how.separator;
        if (hex) {
            *end++ = '0';
            *end++ = 'x';
        }
        end = write_digits(end, source->data[i], how.base, hex ? 2 : 1);
    }
    return make_string(text, v);
}

acpi_status to_string(value &v)
{
    return spell(v, {16, ' '});
}

acpi_status to_hex_string(value &v)
{
    return spell(v, {16, ','});
}

acpi_status to_decimal_string(value &v)
{
    return spell(v, {10, ','});
}

acpi_status convert_to(kind type, value &v)
{
    switch (type) {
    case kind::integer:
        return to_integer(v);
    case kind::string:
        return to_string(v);
    case kind::buffer:
        return to_buffer(v);
    default:
        return AE_AML_OPERAND_TYPE;
    }
}

} // namespace aml

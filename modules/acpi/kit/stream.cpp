#include "stream.h"

#include <zomek/common/string.h>

namespace aml {

enum : u8 {
    NULL_NAME = 0x00,
    DUAL_NAME_PREFIX = 0x2e,
    MULTI_NAME_PREFIX = 0x2f,
    ROOT_PREFIX = '\\',
    PARENT_PREFIX = '^',
};

static bool is_lead_char(u8 c)
{
    return (c >= 'A' && c <= 'Z') || c == '_';
}

name_seg name_path::operator[](u32 index) const
{
    u8 text[sizeof(name_seg)];

    // Names end up in file names and messages, so nothing odd gets through. Such a character is
    // no reason to refuse the name: machines were shipped with them.
    for (u32 i = 0; i < sizeof(text); i++) {
        const u8 c = segments[index * sizeof(text) + i];
        text[i] = is_lead_char(c) || (c >= '0' && c <= '9') ? c : '*';
    }
    return __builtin_bit_cast(name_seg, text);
}

bool stream::at_name() const
{
    return !at_end() && (is_lead_char(*pos) || *pos == ROOT_PREFIX || *pos == PARENT_PREFIX ||
                         *pos == DUAL_NAME_PREFIX || *pos == MULTI_NAME_PREFIX);
}

bool stream::accept(u8 byte)
{
    if (at_end() || *pos != byte)
        return false;
    pos++;
    return true;
}

acpi_status stream::skip(size_t bytes)
{
    if (pos > end || bytes > size_t(end - pos))
        return AE_AML_BAD_ENCODING;
    pos += bytes;
    return AE_OK;
}

acpi_status stream::read_byte(u8 &out)
{
    if (at_end())
        return AE_AML_BAD_ENCODING;
    out = *pos++;
    return AE_OK;
}

acpi_status stream::read_integer(u32 bytes, u64 &out)
{
    TRY(skip(bytes));
    out = 0;
    memcpy(&out, pos - bytes, bytes);
    return AE_OK;
}

acpi_status stream::read_name(name_path &out)
{
    out = {};
    out.absolute = accept(ROOT_PREFIX);
    while (accept(PARENT_PREFIX))
        if (++out.carets == 0)
            return AE_AML_BAD_ENCODING;

    if (accept(MULTI_NAME_PREFIX))
        TRY(read_byte(out.count));
    else if (accept(DUAL_NAME_PREFIX))
        out.count = 2;
    else if (!accept(NULL_NAME))
        out.count = 1;

    out.segments = pos;
    return skip(out.count * sizeof(name_seg));
}

// The first byte's top two bits count the bytes that follow. Alone it holds six bits of the
// length; with others, the lowest four.
acpi_status stream::read_length(u32 &out)
{
    u8 lead;
    u64 rest;
    TRY(read_byte(lead));
    TRY(read_integer(lead >> 6, rest));
    out = lead >> 6 ? u32(rest) << 4 | (lead & 0x0f) : lead;
    return AE_OK;
}

acpi_status stream::read_extent(const u8 *&term_end)
{
    const u8 *start = pos; // the length counts its own bytes
    u32 length;
    TRY(read_length(length));
    if (length < size_t(pos - start) || length > size_t(end - start))
        return AE_AML_BAD_ENCODING;
    term_end = start + length;
    return AE_OK;
}

} // namespace aml

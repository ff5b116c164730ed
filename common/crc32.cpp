// The reflected CRC-32, a byte at a time.

#include <zomek/common/crc32.h>

#include <array>

// Folds each byte into the checksum through a table of 256 remainders, worked out at compile time.
static constexpr u32 POLYNOMIAL = 0xEDB88320;

static constexpr auto crc32_tab = [] {
    std::array<u32, 256> table;
    for (u32 byte = 0; byte < table.size(); byte++) {
        u32 crc = byte;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (crc & 1 ? POLYNOMIAL : 0);
        table[byte] = crc;
    }
    return table;
}();

u32 crc32(u32 crc, const void *buf, u32 len)
{
    const u8 *bytes = static_cast<const u8 *>(buf);

    // Inverting on entry undoes the inversion on return, so a result can be passed back in to
    // continue over the next buffer.
    crc = ~crc;
    for (u32 i = 0; i < len; i++)
        crc = crc32_tab[u8(crc ^ bytes[i])] ^ (crc >> 8);
    return ~crc;
}

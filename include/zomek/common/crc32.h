// The CRC-32 of IEEE 802.3.

#pragma once

#include <zomek/common/types.h>

// Continues from an earlier result; start with 0.
u32 crc32(u32 crc, const void *buf, u32 len);

// Integers to text and back, in any base from 2 to 16.

#pragma once

#include <zomek/common/types.h>

// The buffers are the caller's: 12 bytes hold any decimal s32, 21 any s64, 65 a u64 in base 2.
void itoa32(s32 value, char *buf);
void itoa64(s64 value, char *buf);
void itoaN(long value, char *buf);
void uitoa32(u32 value, char *buf, int base);
void uitoa64(u64 value, char *buf, int base);
void uitoaN(ulong value, char *buf, int base);

// Every digit of the type, leading zeros included.
void uitoa32_hex_fixed(u32 value, char *buf);
void uitoa64_hex_fixed(u64 value, char *buf);
void uitoaN_hex_fixed(ulong value, char *buf);

// These take digits and, for a long, one minus sign: no white space, plus sign or 0x. Without a
// digit *error is -EINVAL, on overflow -ERANGE, and the result is then 0. Either pointer may be
// null.
long zomek_strtol(const char *s, const char **endptr, int base, int *error);
ulong zomek_strtoul(const char *s, const char **endptr, int base, int *error);

#if !__STDC_HOSTED__

inline long strtol(const char *s, const char **endptr, int base)
{
    return zomek_strtol(s, endptr, base, nullptr);
}

inline ulong strtoul(const char *s, const char **endptr, int base)
{
    return zomek_strtoul(s, endptr, base, nullptr);
}

#endif

// Block copies and fills, by the processor's string instructions.

#include <zomek/common/assert.h>
#include <zomek/common/string.h>

// Both leave their pointers just past what they did, so that a tail of bytes can follow the words.
template <typename Unit>
static inline void rep_movs(void *&dest, const void *&src, size_t count)
{
    // The instruction advances both pointers and counts down to zero, so all three are tied as
    // read and written operands.
    if constexpr (sizeof(Unit) == 4)
        asm volatile("rep movsl" : "+D"(dest), "+S"(src), "+c"(count) : : "memory");
    else
        asm volatile("rep movsb" : "+D"(dest), "+S"(src), "+c"(count) : : "memory");
}

template <typename Unit>
static inline void rep_stos(void *&dest, Unit value, size_t count)
{
    // The width of operand 2 picks the form: a u8 stores bytes, a u16 words and a u32 double
    // words. The count is in those units.
    asm volatile("rep stos %2, (%0)" : "+D"(dest), "+c"(count) : "a"(value) : "memory");
}

static inline void *copy_forward(void *const dest, const void *src, size_t n)
{
    // Where the areas overlap, only a lower destination lets each unit be read before it is
    // overwritten.
    ASSERT(dest <= src || ((ulong)src + n <= (ulong)dest));

    void *to = dest;
    // For n = 11, two words move 8 bytes and leave the pointers at the last 3.
    rep_movs<u32>(to, src, n / 4);
    if (n % 4)
        rep_movs<u8>(to, src, n % 4);
    return dest;
}

void *memcpy32(void *dest, const void *src, size_t count)
{
    return copy_forward(dest, src, count * 4);
}

void *memset16(void *const p, u16 value, size_t count)
{
    void *to = p;
    rep_stos(to, value, count);
    return p;
}

void *memset32(void *const p, u32 value, size_t count)
{
    void *to = p;
    rep_stos(to, value, count);
    return p;
}

#if !__STDC_HOSTED__

void *memcpy(void *dest, const void *src, size_t n)
{
    return copy_forward(dest, src, n);
}

void *memmove(void *dest, const void *src, size_t n)
{
    // This also takes n = 0, however the pointers lie, so n - 1 below cannot wrap.
    if (dest <= src || (ulong)src + n <= (ulong)dest)
        return memcpy(dest, src, n);

    u8 *to = static_cast<u8 *>(dest) + n - 1;
    const u8 *from = static_cast<const u8 *>(src) + n - 1;
    // Compiled code expects the direction flag to be clear, hence the cld.
    asm volatile("std; rep movsb; cld" : "+D"(to), "+S"(from), "+c"(n) : : "memory");
    return dest;
}

void *memset(void *const p, int c, size_t n)
{
    void *to = p;
    rep_stos<u32>(to, u8(c) * 0x01010101u, n / 4);
    if (n % 4)
        rep_stos<u8>(to, c, n % 4);
    return p;
}

void bzero(void *p, size_t n)
{
    memset(p, 0, n);
}

size_t strlen(const char *s)
{
    size_t count = ~size_t{0};
    // Every byte scanned, the NUL included, takes one from the count: "abc" leaves ~4, and 4 - 1
    // is 3.
    asm("repne scasb" : "+D"(s), "+c"(count) : "a"(0) : "memory", "cc");
    return ~count - 1;
}

#endif

// Strings and character classes.

#include <zomek/common/assert.h>
#include <zomek/common/string.h>

#include <array>
#include <utility>

// Classifies, compares, copies and searches text without allocating: results go to the caller's
// buffer or point into the string passed in. The digit table serves both the hex test and the
// number parser. Without a hosted C library, the zomek_ functions also take the standard names,
// and the remaining standard ones are built beside them.
static constexpr auto digit_to_val = [] {
    std::array<s8, 128> table;
    table.fill(-1);
    for (int value = 0; value < 16; value++)
        table["0123456789abcdef"[value]] = table["0123456789ABCDEF"[value]] = value;
    return table;
}();

int digit_value(int c)
{
    // The cast turns a negative c into a huge number, so one comparison covers both ends of the
    // table.
    return u32(c) < digit_to_val.size() ? digit_to_val[c] : -1;
}

int zomek_isxdigit(int c)
{
    return digit_value(c) >= 0;
}

int zomek_isspace(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int stricmp(const char *a, const char *b)
{
    // *b needs no test of its own: its NUL cannot equal a character of a that is not NUL.
    while (*a && tolower(*a) == tolower(*b))
        a++, b++;
    return tolower(*a) - tolower(*b);
}

char *zomek_strncpy(char *dest, const char *src, size_t n)
{
    // Stops after the NUL without padding the rest. If src has n or more characters, dest gets no
    // NUL.
    for (size_t i = 0; i < n; i++)
        if (!(dest[i] = src[i]))
            break;
    return dest;
}

char *zomek_strncat(char *dest, const char *src, size_t n)
{
    // Appends at most n characters and then a NUL, so dest needs room for n + 1 beyond its present
    // length.
    char *end = dest + strlen(dest);
    while (n-- && *src)
        *end++ = *src++;
    *end = '\0';
    return dest;
}

char *zomek_strstr(const char *s, const char *sub)
{
    const size_t sub_len = strlen(sub);
    for (; *s; s++)
        if (*s == *sub && !strncmp(s, sub, sub_len))
            return const_cast<char *>(s);
    return nullptr;
}

void str_reverse(char *s, size_t len)
{
    ASSERT(len == strlen(s));
    // The middle character of an odd length stays in place, and a length of 0 swaps nothing.
    for (size_t i = 0; i < len / 2; i++)
        std::swap(s[i], s[len - 1 - i]);
}

#if !__STDC_HOSTED__

[[gnu::alias("zomek_isxdigit")]] int isxdigit(int c);
[[gnu::alias("zomek_isspace")]] int isspace(int c);
[[gnu::alias("zomek_strncpy")]] char *strncpy(char *dest, const char *src, size_t n);
[[gnu::alias("zomek_strncat")]] char *strncat(char *dest, const char *src, size_t n);
[[gnu::alias("zomek_strstr")]] char *strstr(const char *s, const char *sub);

int strcmp(const char *a, const char *b)
{
    while (*a && *a == *b)
        a++, b++;
    return *a - *b;
}

int strncmp(const char *a, const char *b, size_t n)
{
    // Stops at a NUL, so nothing beyond the end of either string is read, however large n is.
    for (; n; n--, a++, b++)
        if (!*a || *a != *b)
            return *a - *b;
    return 0;
}

int memcmp(const void *a, const void *b, size_t n)
{
    const char *x = static_cast<const char *>(a);
    const char *y = static_cast<const char *>(b);
    for (; n; n--, x++, y++)
        if (*x != *y)
            return *x - *y;
    return 0;
}

char *strcpy(char *dest, const char *src)
{
    // SIZE_MAX is workable as a limit only because this strncpy() stops at the NUL and does not
    // pad.
    return strncpy(dest, src, SIZE_MAX);
}

char *strcat(char *dest, const char *src)
{
    return strncat(dest, src, SIZE_MAX);
}

#endif

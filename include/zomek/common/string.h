// Characters, strings and blocks of memory. ASCII only; no state, so callable from any context.
//
// Where these differ from a C library: bytes compare as signed, strncpy() does not pad, strstr()
// finds no empty needle, and memcpy() allows a destination that overlaps the source from below.

#pragma once

#include <zomek/common/types.h>

#if __STDC_HOSTED__

// Host tests take the standard names from their C library, whose versions the sanitizers watch.
#include <ctype.h>
#include <string.h>
#include <strings.h>

#else

extern "C" {
size_t strlen(const char *s);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
char *strcpy(char *dest, const char *src);
char *strncpy(char *dest, const char *src, size_t n);
char *strcat(char *dest, const char *src);
char *strncat(char *dest, const char *src, size_t n);
char *strstr(const char *s, const char *sub);

int memcmp(const void *a, const void *b, size_t n);
void *memcpy(void *dest, const void *src, size_t n);
void *memmove(void *dest, const void *src, size_t n);
void *memset(void *p, int c, size_t n);
void bzero(void *p, size_t n);

int isxdigit(int c);
int isspace(int c);
}

#endif

// Second names for the five functions above that tests compare with a C library's.
extern "C" {
char *zomek_strstr(const char *s, const char *sub);
char *zomek_strncpy(char *dest, const char *src, size_t n);
char *zomek_strncat(char *dest, const char *src, size_t n);
int zomek_isxdigit(int c);
int zomek_isspace(int c);
}

int stricmp(const char *a, const char *b);
void str_reverse(char *s, size_t len);

// These count units, not bytes.
void *memcpy32(void *dest, const void *src, size_t count);
void *memset16(void *p, u16 value, size_t count);
void *memset32(void *p, u32 value, size_t count);

// The value of a hexadecimal digit; -1 for anything else.
int digit_value(int c);

constexpr bool is_dot_or_dotdot(const char *name, size_t len)
{
    return (len == 1 || len == 2) && name[0] == '.' && name[len - 1] == '.';
}

constexpr bool isalpha_lower(int c)
{
    return c >= 'a' && c <= 'z';
}

constexpr bool isalpha_upper(int c)
{
    return c >= 'A' && c <= 'Z';
}

#if !__STDC_HOSTED__

constexpr bool isalpha(int c)
{
    return isalpha_lower(c) || isalpha_upper(c);
}

constexpr bool isdigit(int c)
{
    return c >= '0' && c <= '9';
}

constexpr bool isprint(int c)
{
    return c >= ' ' && c <= '~';
}

constexpr int tolower(int c)
{
    return isalpha_upper(c) ? c - 'A' + 'a' : c;
}

constexpr int toupper(int c)
{
    return isalpha_lower(c) ? c - 'a' + 'A' : c;
}

#endif

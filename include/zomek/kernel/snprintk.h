// The kernel's one formatter: printf's integers, characters, strings and pointers.
//
// Unlike printf, a precision replaces the width of a number, %p is always 0x and eight digits, and
// a sequence that is not understood is copied to the output, so that the mistake shows.

#pragma once

#include <zomek/common/types.h>

#include <cstdarg>

// The length of the text, or exactly `size` when it had to be cut. The text always ends in a NUL,
// unless `size` is 0.
[[gnu::format(printf, 3, 4)]] int snprintk(char *buf, size_t size, const char *fmt, ...);
int vsnprintk(char *buf, size_t size, const char *fmt, va_list args);

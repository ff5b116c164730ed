// Invariants, and the end of the road when one is broken. Assertions are on in every build.

#pragma once

[[noreturn, gnu::cold, gnu::format(printf, 1, 2)]] void panic(const char *fmt, ...);

[[noreturn, gnu::cold]] void assert_failed(const char *expr, const char *file, int line);
[[noreturn, gnu::cold]] void not_reached(const char *file, int line);
[[noreturn, gnu::cold]] void not_implemented(const char *file, int line);

#define ASSERT(expr) \
    (__builtin_expect(!(expr), 0) ? assert_failed(#expr, __FILE__, __LINE__) : void())
#define NOT_REACHED() not_reached(__FILE__, __LINE__)
#define NOT_IMPLEMENTED() not_implemented(__FILE__, __LINE__)

// The reports of broken invariants.

#include <zomek/common/assert.h>

// Each of these formats the place of a failure, and what failed if an expression is given, and
// ends in panic().
void assert_failed(const char *expr, const char *file, int line)
{
    panic("ASSERTION '%s' FAILED in %s:%i\n", expr, file, line);
}

void not_reached(const char *file, int line)
{
    panic("NOT_REACHED in %s:%i\n", file, line);
}

void not_implemented(const char *file, int line)
{
    panic("NOT_IMPLEMENTED in %s:%i\n", file, line);
}

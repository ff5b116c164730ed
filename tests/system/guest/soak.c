// The reading that the soak test takes from the shell: how much memory the kernel can give. It is a
// case, so that the harness's own measure serves.

#include "harness.h"

#include <stdio.h>

ZOMEK_TEST(available_pages)
{
    dprintf(STDOUT_FILENO, "available pages: %ld\n", available_pages());
}

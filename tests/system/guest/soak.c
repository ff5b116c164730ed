// The two readings that the soak test takes from the shell: how much memory the kernel can give,
// and the time. Each is a case, so that the harness's own measure serves.

#include "harness.h"

#include <stdio.h>
#include <time.h>

ZOMEK_TEST(available_pages)
{
    dprintf(STDOUT_FILENO, "available pages: %ld\n", available_pages());
}

ZOMEK_TEST(clock)
{
    struct timespec now;
    OK(clock_gettime(CLOCK_REALTIME, &now));
    dprintf(STDOUT_FILENO, "clock: %lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
}

// Long writes to the screen. A task that writes text there as fast as it can must leave the
// processor to others: a sleeper beside it wakes when its time is up, not when the writer is done.
// Needs the console on the screen, with tty1 shown.

#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>

enum {
    BLOCK = 12 * 1024,    // what the writer writes at a time
    NAP_US = 20 * 1000,   // what the sleeper asks for
    RUN_US = 3000 * 1000, // how long the sleeper keeps at it
    LATE_US = 100 * 1000, // a nap this much too long is a starved sleeper
};

static long long now_us(void)
{
    struct timespec ts;
    OK(clock_gettime(CLOCK_MONOTONIC, &ts));
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

// Linux, started with only a ramdisk, has no device files until it is asked for them.
static int open_tty1(void)
{
    if (on_linux() && access("/dev/tty1", F_OK)) {
        mkdir("/dev", 0755);
        OK(mount("devtmpfs", "/dev", "devtmpfs", 0, NULL));
    }
    return OK(open("/dev/tty1", O_WRONLY));
}

static void fill_with_lines(char *text, size_t size)
{
    for (size_t i = 0; i < size; i++)
        text[i] = i % 64 == 63 ? '\n' : "flooding the console "[i % 21];
}

TEST(a_long_write_is_taken_whole)
{
    static char text[100000];
    fill_with_lines(text, sizeof(text));
    CHECK_EQ(write(open_tty1(), text, sizeof(text)), sizeof(text));
}

static void flood(void)
{
    static char text[BLOCK];
    fill_with_lines(text, sizeof(text));

    const int fd = open_tty1();
    for (;;)
        CHECK_EQ(write(fd, text, sizeof(text)), sizeof(text));
}

TEST(a_sleeper_wakes_on_time_beside_a_console_flood)
{
    const pid_t writer = SPAWN(flood());
    usleep(100 * 1000); // until the writer is under way

    long long worst = 0, total = 0;
    int naps = 0;
    for (const long long end = now_us() + RUN_US; now_us() < end; naps++) {
        const long long start = now_us();
        OK(usleep(NAP_US));
        const long long late = now_us() - start - NAP_US;
        worst = late > worst ? late : worst;
        total += late;
    }

    OK(kill(writer, SIGKILL));
    CHECK_EQ(finish(writer), KILLED_BY(SIGKILL));

    printf("naps beside the flood: %d, late by %lld us on average, %lld us at worst\n", naps,
           total / naps, worst);
    CHECK(worst < LATE_US);
}

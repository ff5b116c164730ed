// /dev/sb16. test_sound.py provides the card, and listens to the cases that play a tone.

#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>

enum {
    ACQUIRE = 1,
    RELEASE = 2,
    SETUP = 3,
    GET_INFO = 6,
    WAIT = 7
};

#define HALF_BUFFER 32768

struct format {
    uint16_t rate;
    uint8_t bits, channels, sign;
};

static const struct format mono8 = {22050, 8, 1, 0};
static const struct format stereo16 = {44100, 16, 2, 1};

static uint8_t samples[4 * 44100];

static int open_card(const struct format *format)
{
    const int fd = OK(open("/dev/sb16", O_RDWR));
    OK(ioctl(fd, ACQUIRE));
    OK(ioctl(fd, SETUP, format));
    return fd;
}

// Square waves: 441 Hz, and an octave higher on the right.
static void play_tone(const struct format *format, int milliseconds)
{
    const int fd = open_card(format);
    uint8_t *end = samples;

    for (int frame = 0; frame < format->rate * milliseconds / 1000; frame++) {
        for (int channel = 0; channel < format->channels; channel++) {
            const int level = frame * 2 * (441 << channel) / format->rate % 2 ? 64 : -64;
            if (format->bits == 16)
                *end++ = 0;
            *end++ = format->sign ? level : 128 + level;
        }
    }

    for (uint8_t *next = samples; next < end;)
        next += OK(write(fd, next, end - next));
    OK(ioctl(fd, WAIT));
}

TEST(tone_8_bit_mono)
{
    play_tone(&mono8, 3200);
}

TEST(tone_16_bit_stereo)
{
    play_tone(&stereo16, 1000);
}

TEST(beep_8_bit_mono)
{
    play_tone(&mono8, 100);
}

TEST(beep_16_bit_stereo)
{
    play_tone(&stereo16, 100);
}

TEST(describes_itself)
{
    const int fd = OK(open("/dev/sb16", O_RDWR));
    struct {
        char name[32];
        uint32_t rate, bits, channels;
    } info;

    OK(ioctl(fd, GET_INFO, &info));
    CHECK_STR(info.name, "sb16");
    CHECK(info.rate == 44100 && info.bits == 16 && info.channels == 2);

    FAILS(ioctl(fd, GET_INFO, KERNEL_ADDRESS), EFAULT);
    FAILS(ioctl(fd, 4), EINVAL);
    CHECK_EQ(read(fd, samples, 1), 0);
}

TEST(refuses_bad_formats_and_lengths)
{
    static const struct format bad[] = {
        {0, 8, 1, 0},    {44101, 8, 1, 0}, {8000, 12, 1, 0},
        {8000, 8, 0, 0}, {8000, 8, 3, 0},  {8000, 8, 1, 2},
    };
    const int fd = open_card(&stereo16);

    // A record cut short by a hole leaves the format as it was.
    char *const page = (char *)OK(
        mmap(NULL, 2 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    OK(munmap(page + 4096, 4096));
    memcpy(page + 4096 - 4, &mono8, 4);
    FAILS(ioctl(fd, SETUP, page + 4096 - 4), EFAULT);
    FAILS(ioctl(fd, SETUP, (char *)0xC0000000 - 4), EFAULT);
    FAILS(write(fd, samples, 3), EINVAL);
    FAILS(write(fd, samples, 6), EINVAL);
    FAILS(write(fd, KERNEL_ADDRESS, 8), EFAULT);
    CHECK_EQ(write(fd, samples, 0), 0);

    for (size_t i = 0; i < sizeof(bad) / sizeof(bad[0]); i++) {
        OK(ioctl(fd, SETUP, &mono8));
        FAILS(ioctl(fd, SETUP, &bad[i]), EINVAL);
        FAILS(write(fd, samples, 8), EINVAL);
    }
}

static void check_locked_out(int fd)
{
    FAILS(ioctl(fd, ACQUIRE), EPERM);
    FAILS(ioctl(fd, RELEASE), EPERM);
    FAILS(ioctl(fd, SETUP, &mono8), EPERM);
    FAILS(ioctl(fd, WAIT), EPERM);
    FAILS(write(fd, samples, 8), EPERM);
}

static void play_for_ever(int fd, int report)
{
    OK(ioctl(fd, ACQUIRE));
    for (;;) {
        CHECK_EQ(write(fd, samples, sizeof(samples)), HALF_BUFFER);
        OK(write(report, "", 1));
    }
}

TEST(has_one_owner_until_release_or_death)
{
    const int fd = open_card(&stereo16);
    OK(ioctl(fd, ACQUIRE));
    CHECK_EQ(finish(SPAWN(check_locked_out(fd))), EXITED(0));
    OK(ioctl(fd, RELEASE));

    int progress[2];
    OK(pipe(progress));
    const pid_t player = SPAWN(play_for_ever(fd, progress[1]));
    for (int i = 0; i < 2; i++)
        OK(read(progress[0], &(char){0}, 1));
    check_locked_out(fd);

    OK(kill(player, SIGKILL));
    CHECK_EQ(finish(player), KILLED_BY(SIGKILL));
    OK(ioctl(fd, ACQUIRE));
    OK(ioctl(fd, WAIT));
    OK(ioctl(fd, SETUP, &mono8));
}

static void do_nothing(int signum)
{
    (void)signum;
}

static void keep_signalling_parent(void)
{
    for (;;) {
        nanosleep(&(struct timespec){0, 20000000}, NULL);
        kill(getppid(), SIGUSR1);
    }
}

TEST(waits_end_with_a_signal)
{
    const int fd = open_card(&mono8);

    // A short play, of more than a second, which nothing can be queued behind.
    OK(write(fd, samples, HALF_BUFFER - 1));
    FAILS(ioctl(fd, SETUP, &mono8), EBUSY);

    signal(SIGUSR1, do_nothing);
    SPAWN(keep_signalling_parent());
    FAILS(write(fd, samples, 8), EINTR);
    FAILS(ioctl(fd, WAIT), EINTR);

    signal(SIGUSR1, SIG_IGN);
    OK(ioctl(fd, WAIT));
}

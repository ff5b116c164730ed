// The ttys as programs see them. Needs the console on the screen, with tty1 shown and tty2 free.
// Input comes from the terminal itself: it answers ESC [5n with ESC [0n.

#include "harness.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#define QUESTION "\033[5n"
#define ANSWER "\033[0n"

static void put(int fd, const char *text)
{
    CHECK_EQ(write(fd, text, strlen(text)), strlen(text));
}

// The text is in one static buffer, so the next call overwrites it. The size must be at most 63,
// to leave room for the terminator.
static const char *get(int fd, size_t size)
{
    static char text[64];
    text[OK(read(fd, text, size))] = 0;
    return text;
}

static bool is_readable(int fd, int timeout_ms)
{
    return OK(poll(&(struct pollfd){.fd = fd, .events = POLLIN}, 1, timeout_ms));
}

// In a new session, on a fresh tty2 where each answer is a line.
static int own_tty2(void)
{
    // The order matters: a tty can become the controlling one of a session leader that has none
    // yet, which setsid makes of the caller.
    OK(setsid());
    const int fd = OK(open("/dev/tty2", O_RDWR));
    OK(ioctl(fd, TIOCSCTTY, 0));
    // Undoes what an earlier case may have left. It has to come before VEOL is set, as a reset
    // brings back the default settings.
    put(fd, "\033c");

    struct termios tio;
    OK(tcgetattr(fd, &tio));
    // The answer has no newline, so a line-wise read would not return it. With n as an extra line
    // end, its last byte completes the line.
    tio.c_cc[VEOL] = 'n';
    OK(tcsetattr(fd, TCSANOW, &tio));
    return fd;
}

// A case leads its process group, so only a child of it can start a session.
#define ON_TTY2(name)                                         \
    static void name(int fd);                                 \
    ZOMEK_TEST(name)                                          \
    {                                                         \
        CHECK_EQ(finish(SPAWN(name(own_tty2()))), EXITED(0)); \
    }                                                         \
    static void name(int fd)

ZOMEK_TEST(device_files)
{
    static const struct {
        const char *path;
        int major, minor;
    } files[] = {
        {"/dev/tty0", 4, 0},   {"/dev/tty2", 4, 2}, {"/dev/ttyS0", 4, 64},
        {"/dev/ttyS3", 4, 67}, {"/dev/tty", 5, 0},  {"/dev/console", 5, 1},
    };
    for (size_t i = 0; i < sizeof(files) / sizeof(files[0]); i++) {
        struct stat st;
        const int fd = OK(open(files[i].path, O_RDWR));
        OK(fstat(fd, &st));
        CHECK_EQ(st.st_rdev, makedev(files[i].major, files[i].minor));
        put(fd, " "); // even where no UART answers
    }
    FAILS(open("/dev/tty3", O_RDWR), ENOENT);
}

ZOMEK_TEST(default_settings)
{
    const int fd = OK(open("/dev/tty1", O_RDWR));
    struct termios tio;
    // A pattern that shows how far the call writes: the twentieth control character compared
    // below, \356, is 0xee and so must be left as it was.
    memset(&tio, 0xee, sizeof(tio));
    OK(ioctl(fd, TCGETS, &tio));

    CHECK(tio.c_iflag == 0x500 && tio.c_oflag == 5 && tio.c_cflag == 0xbf && tio.c_lflag == 0x8a3b);
    CHECK(!memcmp(tio.c_cc, "\3\34\177\25\4\0\1\0\21\23\32\0\22\17\27\26\0\0\0\356", 20));

    struct winsize size;
    OK(ioctl(fd, TIOCGWINSZ, &size));
    CHECK(size.ws_row == 25 && size.ws_col == 80);

    char type[2] = {0, 'x'};
    OK(ioctl(fd, KDGKBTYPE, type));
    CHECK(type[0] == KB_101 && type[1] == 'x');
}

ON_TTY2(bad_requests_change_nothing)
{
    static const int with_pointer[] = {KDGKBTYPE, KDGKBMODE, TCGETS,    TCSETS,
                                       TCSETSF,   TIOCGPGRP, TIOCSPGRP, TIOCGWINSZ};
    // The answer waits in the queue while the requests fail. TCSETSF would drop it if it flushed
    // before it had read its settings; the last check finds that out.
    put(fd, QUESTION);
    for (size_t i = 0; i < sizeof(with_pointer) / sizeof(with_pointer[0]); i++) {
        FAILS(ioctl(fd, with_pointer[i], UNMAPPED_ADDRESS), EFAULT);
        FAILS(ioctl(fd, with_pointer[i], KERNEL_ADDRESS), EFAULT);
    }
    FAILS(ioctl(fd, KDSETMODE, 2), EINVAL);
    FAILS(ioctl(fd, KDSKBMODE, K_RAW), EINVAL);
    FAILS(ioctl(fd, FIONREAD, &(int){0}), EINVAL);
    CHECK_STR(get(fd, 63), ANSWER);
}

ON_TTY2(only_tcsetsf_drops_the_input)
{
    struct termios tio;
    OK(tcgetattr(fd, &tio));
    put(fd, QUESTION);

    OK(tcsetattr(fd, TCSADRAIN, &tio));
    CHECK(is_readable(fd, 0));
    OK(tcsetattr(fd, TCSAFLUSH, &tio));
    OK(fcntl(fd, F_SETFL, O_NONBLOCK));
    FAILS(read(fd, &(char){0}, 1), EAGAIN);
}

ON_TTY2(a_duplicate_has_its_own_copy_of_a_half_read_line)
{
    // The three bytes left over stay with the descriptor, and dup copies them, so both descriptors
    // give [0n, each once.
    put(fd, QUESTION);
    CHECK_STR(get(fd, 1), "\033");

    const int copy = OK(dup(fd));
    CHECK_STR(get(fd, 63), "[0n");
    CHECK(!is_readable(fd, 0) && is_readable(copy, 0));
    CHECK_STR(get(copy, 63), "[0n");
}

ON_TTY2(sleeping_readers_and_pollers_miss_no_input)
{
    int go[2];
    OK(pipe(go));
    // The child closes its copy of the write end, or its read would never see the end of the pipe
    // and finish would wait for good.
    const pid_t asker = SPAWN({
        close(go[1]);
        while (read(go[0], &(char){0}, 1) == 1)
            put(fd, QUESTION);
    });

    for (int i = 0; i < 2000; i++) {
        put(go[1], "!");
        // Even rounds sleep in poll, odd ones in read. A wake-up lost between looking for input
        // and going to sleep would hang the test.
        CHECK(i % 2 || is_readable(fd, -1));
        CHECK_STR(get(fd, 63), ANSWER);
    }
    close(go[1]);
    CHECK_EQ(finish(asker), EXITED(0));
}

ON_TTY2(only_the_foreground_group_reads)
{
    CHECK_EQ(tcgetpgrp(fd), getpid());
    FAILS(read(OK(open("/dev/tty1", O_RDWR)), &(char){0}, 1), EIO);
    FAILS(tcsetpgrp(fd, -1), EINVAL);
    FAILS(tcsetpgrp(fd, getppid()), EPERM);
    FAILS(tcsetpgrp(fd, 7777), EPERM);

    // The job starts in the background, so its first read fails. It then makes itself the
    // foreground group, and as that stays so after it ends, the parent's read fails in turn.
    const pid_t job = SPAWN({
        OK(setpgid(0, 0));
        FAILS(read(fd, &(char){0}, 1), EIO);
        OK(tcsetpgrp(fd, getpid()));
        put(fd, QUESTION);
        CHECK_STR(get(fd, 63), ANSWER);
    });
    CHECK_EQ(finish(job), EXITED(0));
    FAILS(read(fd, &(char){0}, 1), EIO);
}

ON_TTY2(a_process_can_do_without_a_controlling_tty)
{
    const int dev_tty = OK(open("/dev/tty", O_RDWR));
    const int console = OK(open("/dev/console", O_RDWR));
    put(dev_tty, QUESTION);
    CHECK_STR(get(console, 63), ANSWER);

    FAILS(ioctl(fd, TIOCSCTTY, 0), EPERM);
    FAILS(ioctl(STDIN_FILENO, TIOCNOTTY), EPERM);
    OK(ioctl(fd, TIOCNOTTY));

    FAILS(read(dev_tty, &(char){0}, 1), ENXIO);
    FAILS(write(dev_tty, "x", 1), ENXIO);
    FAILS(ioctl(dev_tty, TIOCNOTTY), ENXIO);
    CHECK(is_readable(dev_tty, -1));
    FAILS(ioctl(fd, KDSKBMODE, K_MEDIUMRAW), EPERM);
    FAILS(tcsetpgrp(fd, getpid()), ENOTTY);
    CHECK_EQ(finish(SPAWN(FAILS(ioctl(fd, TIOCSCTTY, 0), EPERM))), EXITED(0));

    pid_t group;
    // The same descriptor led to tty2 above; without a controlling tty, it leads to tty1.
    OK(ioctl(console, TIOCGPGRP, &group));
    CHECK_EQ(group, 1); // that of tty1
}

ON_TTY2(a_killed_process_leaves_the_keyboard_usable_if_it_still_has_the_tty)
{
    for (int leaves = 0; leaves < 2; leaves++) {
        // With setsid the child gives up the tty before it is killed, so its death must not touch
        // the mode. Killed while it still has the tty, it must leave the mode back at K_XLATE.
        const pid_t child = SPAWN({
            OK(ioctl(fd, KDSKBMODE, K_MEDIUMRAW));
            if (leaves)
                OK(setsid());
            kill(getpid(), SIGKILL);
        });
        CHECK_EQ(finish(child), KILLED_BY(SIGKILL));

        int mode;
        OK(ioctl(fd, KDGKBMODE, &mode));
        CHECK_EQ(mode, leaves ? K_MEDIUMRAW : K_XLATE);
    }
}

// Whatever a program writes, the tty survives it, and a reset brings it back to its defaults.
ON_TTY2(any_bytes_can_be_written)
{
    static unsigned char noise[1 << 16];
    unsigned int state = 1;
    for (size_t i = 0; i < sizeof(noise); i++)
        noise[i] = (state = state * 1103515245 + 12345) >> 23;

    for (size_t done = 0, size; done < sizeof(noise); done += size) {
        // Sizes run from 1 to 5000: two bytes of 255 give 1 + 65025 % 5000 = 26. A size of 0 would
        // keep the loop from advancing. The next line cuts the size to what is left.
        size = 1 + noise[done] * noise[(done + 1) % sizeof(noise)] % 5000;
        size = size < sizeof(noise) - done ? size : sizeof(noise) - done;
        CHECK_EQ(write(fd, noise + done, size), size);
    }
    put(fd, "\033c");

    struct termios tio;
    OK(tcgetattr(fd, &tio));
    // The reset has undone this setting. The flush then drops answers that the noise may have
    // drawn from the terminal.
    tio.c_cc[VEOL] = 'n';
    OK(tcsetattr(fd, TCSAFLUSH, &tio));
    put(fd, QUESTION);
    CHECK_STR(get(fd, 63), ANSWER);
}

// However many pieces the kernel makes of a write, they are all written.
ON_TTY2(a_long_write_is_taken_whole)
{
    static char text[100000];
    memset(text, '.', sizeof(text));
    CHECK_EQ(write(fd, text, sizeof(text)), sizeof(text));
}

// More writers than the action ring has slots, with kernel messages and echoed answers between.
ZOMEK_TEST(a_crowd_of_writers)
{
    static char text[8192];
    // The pattern is 20 characters long without its terminator, so i % 20 leaves that out. It
    // mixes tabs, line inserts, cursor moves and questions.
    for (size_t i = 0; i < sizeof(text); i++)
        text[i] = "text\t\033[L" QUESTION "\033[99C..\n"[i % 20];

    const int fd = OK(open("/dev/tty1", O_RDWR));
    pid_t writers[40];
    for (int i = 0; i < 40; i++)
        writers[i] = SPAWN(for (int n = 0; n < 10; n++) {
            CHECK_EQ(write(fd, text, sizeof(text)), sizeof(text));
            FAILS(ioctl(fd, 0x1234), EINVAL);
        });

    for (int i = 0; i < 40; i++)
        CHECK_EQ(finish(writers[i]), EXITED(0));
    put(fd, "\033c");
}

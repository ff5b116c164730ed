// /dev/fb0 as a file. Run by test_framebuffer.py, on a screen of 800 x 600 x 32.

#include "harness.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <signal.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/uio.h>

// The cases open the device afresh and try it through ioctl, through reads, writes and seeks, and
// through mappings, often writing one way and reading back another. The expected numbers follow
// from the fixed screen: a row is 3200 bytes and the whole 1,920,000. That is 468.75 pages, so
// byte limits and page limits differ.
enum {
    PAGE = 4096,
    PITCH = 800 * 4,
    SIZE = 600 * PITCH,
    RW = PROT_READ | PROT_WRITE,
};

static int open_screen(void)
{
    return OK(open("/dev/fb0", O_RDWR));
}

ZOMEK_TEST(the_screen_is_described)
{
    const int fd = open_screen();
    struct fb_var_screeninfo var;
    struct fb_fix_screeninfo fix;
    OK(ioctl(fd, FBIOGET_VSCREENINFO, &var));
    OK(ioctl(fd, FBIOGET_FSCREENINFO, &fix));

    CHECK(var.xres == 800 && var.yres_virtual == 600 && var.bits_per_pixel == 32);
    CHECK(var.red.offset == 16 && var.green.offset == 8 && var.blue.length == 8);
    CHECK(fix.smem_len == SIZE && fix.line_length == PITCH);
    CHECK_STR(fix.id, "fbdev");

    FAILS(ioctl(fd, FBIOGET_VSCREENINFO, KERNEL_ADDRESS), EFAULT);
    // Refused even though the values are the ones just read.
    FAILS(ioctl(fd, FBIOPUT_VSCREENINFO, &var), EINVAL);
}

ZOMEK_TEST(reads_writes_and_seeks_end_with_the_screen)
{
    const int fd = open_screen();
    char text[8] = {0};

    CHECK_EQ(lseek(fd, -4, SEEK_END), SIZE - 4);
    // Only four bytes are left before the end, so the write is cut short and the next read gets
    // nothing.
    CHECK_EQ(write(fd, "abcdefg", 7), 4);
    CHECK_EQ(read(fd, text, 7), 0);
    // An offset cut to 32 bits would be 0 here, and the read would return 7.
    CHECK_EQ(pread(fd, text, 7, 1ll << 32), 0);

    FAILS(lseek(fd, 1, SEEK_CUR), EINVAL);
    FAILS(lseek(fd, -1, SEEK_SET), EINVAL);
    FAILS(lseek(fd, INT64_MAX, SEEK_END), EINVAL);
    // The refused seeks must have left the position at SIZE, or this would not give SIZE - 3. The
    // last three of "abcd" are then read.
    CHECK_EQ(lseek(fd, -3, SEEK_CUR), SIZE - 3);
    CHECK_EQ(read(fd, text, 7), 3);
    CHECK_STR(text, "bcd");

    FAILS(pread(fd, KERNEL_ADDRESS, 4, 0), EFAULT);
    FAILS(pwrite(fd, KERNEL_ADDRESS, 4, 0), EFAULT);

    OK(lseek(fd, 0, SEEK_SET));
    FAILS(read(fd, KERNEL_ADDRESS, 4), EFAULT);
    FAILS(write(fd, KERNEL_ADDRESS, 4), EFAULT);
    // A transfer that fails must not move the position.
    CHECK_EQ(lseek(fd, 0, SEEK_CUR), 0);
}

ZOMEK_TEST(whole_vectors_go_straight_to_the_driver)
{
    static char rows[10 * PITCH];
    char tail[4] = {0};
    const int fd = open_screen();
    const off_t start = 300 * PITCH; // well below the console's text

    OK(lseek(fd, start, SEEK_SET));
    // The pieces land one after the other, 32,003 bytes in all, with "end" right behind the ten
    // rows.
    CHECK_EQ(writev(fd, (struct iovec[]){{rows, sizeof(rows)}, {"end", 3}}, 2), sizeof(rows) + 3);
    CHECK_EQ(pread(fd, rows, sizeof(rows), start), sizeof(rows));

    // writev moved the position past the data; pread did not move it back.
    OK(lseek(fd, start, SEEK_SET));
    CHECK_EQ(readv(fd, (struct iovec[]){{rows, sizeof(rows)}, {tail, 3}}, 2), sizeof(rows) + 3);
    CHECK_STR(tail, "end");
}

ZOMEK_TEST(a_mapping_reaches_the_screen_and_nothing_else)
{
    const int fd = open_screen();
    // Rounds up to 469 pages, 1,921,024 bytes. One byte more would need another page and is
    // refused.
    const size_t whole_pages = (SIZE + PAGE - 1) / PAGE * PAGE;

    FAILS(mmap(NULL, whole_pages + 1, RW, MAP_SHARED, fd, 0), EINVAL);
    FAILS(mmap(NULL, PAGE, RW, MAP_SHARED, fd, PAGE), EINVAL);

    char *const pixels = (char *)OK(mmap(NULL, whole_pages, RW, MAP_SHARED, fd, 0));
    // Cuts the mapping in two. The part after the gap must still lead to the third page of the
    // screen, in a forked child too.
    OK(munmap(pixels + PAGE, PAGE));
    CHECK_EQ(finish(SPAWN(pixels[2 * PAGE] = 'x')), EXITED(0));

    char byte;
    OK(pread(fd, &byte, 1, 2 * PAGE));
    CHECK_EQ(byte, 'x');

    const int read_only = OK(open("/dev/fb0", O_RDONLY));
    char *const view = (char *)OK(mmap(NULL, SIZE, PROT_READ, MAP_SHARED, read_only, 0));
    CHECK_EQ(view[2 * PAGE], 'x');
    // The write happens in a child, since it is fatal.
    CHECK_EQ(finish(SPAWN(*view = 1)), KILLED_BY(SIGSEGV));
}

// The filesystems that programs cannot change: /initrd, /dev and /syst.

#include "files.h"

#include <sys/mman.h>
#include <sys/sysmacros.h>

#define PROGRAM "/initrd/bin/mounts_test"

ZOMEK_TEST(no_file_can_be_made_there)
{
    static const char *const places[][2] = {
        {"/initrd/bin", "mounts_test"}, {"/dev", "ttyS0"}, {"/syst/config", "arch"}};

    for (int i = 0; i < 3; i++) {
        OK(chdir(places[i][0]));
        FAILS(open("new", O_RDONLY), ENOENT);
        FAILS(open("new", O_CREAT | O_WRONLY, 0644), EROFS);
        FAILS(open(places[i][1], O_CREAT | O_EXCL, 0644), EEXIST);
        FAILS(mkdir("new", 0777), EPERM);
        FAILS(read(OK(open(".", O_RDONLY)), &(char){0}, 1), EISDIR);
    }

    FAILS(open(PROGRAM, O_WRONLY), EROFS);
    FAILS(open("/syst/config/arch", O_WRONLY), EACCES);
}

ZOMEK_TEST(a_listing_can_be_copied_and_moved_as_far_as_its_end)
{
    static const char *const dirs[] = {"/initrd/bin", "/dev", "/syst/hw"};

    for (int i = 0; i < 3; i++) {
        const int fd = OK(open(dirs[i], O_RDONLY));
        const int copy = OK(dup(fd));

        char last[256];
        int count = 0;
        for (const char *name; *(name = next_name(fd)); count++)
            strcpy(last, name);

        CHECK_EQ(lseek(copy, count - 1, SEEK_SET), count - 1);
        OK(close(OK(dup(copy))));
        CHECK_STR(next_name(copy), last);
        CHECK_EQ(lseek(copy, count, SEEK_SET), count);
        CHECK_STR(next_name(copy), "");
        FAILS(lseek(copy, count + 1, SEEK_SET), EINVAL);
        FAILS(lseek(copy, 0, SEEK_CUR), EINVAL);
    }
}

ZOMEK_TEST(a_ramdisk_file_has_one_cursor)
{
    const int fd = OK(open(PROGRAM, O_RDONLY));
    const off_t size = lstat_of(PROGRAM).st_size;
    char magic[4];

    FAILS(pread(fd, magic, 4, 0), EPERM);
    CHECK_EQ(lseek(fd, 1LL << 32, SEEK_END), size + (1LL << 32));
    CHECK_EQ(read(fd, magic, 4), 0);
    CHECK_EQ(lseek(fd, -3, SEEK_END), size - 3);
    FAILS(lseek(fd, -size, SEEK_CUR), EINVAL);
    CHECK_EQ(read(fd, magic, 4), 3);

    CHECK_EQ(lseek(fd, 0, SEEK_SET), 0);
    CHECK_EQ(read(fd, magic, 4), 4);
    CHECK(!memcmp(magic, "\177ELF", 4));

    CHECK_EQ(lstat_of("/initrd/bin/..").st_ino, lstat_of("/initrd/.").st_ino);
    FAILS(mmap(NULL, 1, PROT_READ, MAP_SHARED, OK(open("/initrd", O_RDONLY)), 0), EACCES);
}

ZOMEK_TEST(a_device_has_its_numbers)
{
    CHECK_EQ(lstat_of("/dev/ttyS0").st_mode, S_IFCHR | 0666);
    CHECK_EQ(lstat_of("/dev/ttyS0").st_rdev, makedev(4, 64));
    CHECK_EQ(lstat_of("/dev").st_mode, S_IFDIR | 0555);
    CHECK_EQ(lstat_of("/dev").st_ino, 1);
}

ZOMEK_TEST(a_property_is_read_whole_however_small_the_reads)
{
    const int fd = OK(open("/syst/config/version", O_RDONLY));
    char text[16] = {0};

    CHECK_EQ(read(fd, text, 0), 0);
    for (char *at = text; OK(read(fd, at, 1)); at++)
        continue;
    CHECK_STR(text, "0.1.4\n");

    FAILS(lseek(fd, 1, SEEK_SET), EINVAL);
    CHECK_EQ(lseek(fd, 0, SEEK_SET), 0);
    CHECK_EQ(read(fd, text, 2), 2);
    CHECK_STR(get_text(OK(dup(fd))), "1.4\n");
    FAILS(mmap(NULL, 1, PROT_READ, MAP_SHARED, fd, 0), EACCES);

    CHECK_STR(text_of("/syst/kernel/timer_hz"), "250\n");
    CHECK_STR(text_of("/syst/modules/sb16"), "1\n");
    CHECK_EQ(lstat_of("/syst/kernel/timer_hz").st_mode, S_IFREG | 0400);
    CHECK_EQ(lstat_of("/syst/config").st_size, 7 * 128);
}

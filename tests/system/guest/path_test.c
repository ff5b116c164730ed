// The system calls that take a path: names, links, attributes and the current directory.

#include "files.h"

#include <signal.h>
#include <stdio.h>

static const char *cwd(void)
{
    static char path[512];
    const long size = OK(syscall(SYS_getcwd, path, sizeof(path)));
    CHECK_EQ(size, strlen(path) + 1);
    return path;
}

// Gives the path to every call that takes one, and wants the same error from each.
static void all_path_calls_fail(const char *path, int error)
{
    char out[256];
    const long p = (long)path, buf = (long)out, file = (long)"file";
    const long calls[][6] = {
        {SYS_open, p, O_RDONLY},
        {SYS_creat, p, 0644},
        {SYS_stat64, p, buf},
        {SYS_lstat64, p, buf},
        {SYS_access, p, F_OK},
        {SYS_chdir, p},
        {SYS_mkdir, p, 0755},
        {SYS_rmdir, p},
        {SYS_unlink, p},
        {SYS_symlink, file, p},
        {SYS_readlink, p, buf, sizeof(out)},
        {SYS_rename, p, file},
        {SYS_rename, file, p},
        {SYS_link, p, (long)"new"},
        {SYS_link, file, p},
        {SYS_truncate64, p, 0, 0},
        {SYS_chmod, p, 0644},
        {SYS_chown32, p, 0, 0},
        {SYS_lchown32, p, 0, 0},
        {SYS_faccessat, AT_FDCWD, p, F_OK},
    };

    for (size_t i = 0; i < sizeof(calls) / sizeof(*calls); i++) {
        const long *c = calls[i];
        if (syscall(c[0], c[1], c[2], c[3]) != -1 || errno != error)
            FAIL("call %ld in row %zu gave errno %d, not %d", c[0], i, errno, error);
    }
}

TEST(every_call_reports_a_bad_path)
{
    make_file("file", "");
    OK(symlink("loop", "loop"));

    all_path_calls_fail("", ENOENT);
    all_path_calls_fail("none/x", ENOENT);
    all_path_calls_fail("file/x", ENOTDIR);
    all_path_calls_fail("loop/x", ELOOP);
    all_path_calls_fail(UNMAPPED_ADDRESS, EFAULT);
    all_path_calls_fail(KERNEL_ADDRESS, EFAULT);
}

ZOMEK_TEST(a_path_has_at_most_255_characters)
{
    make_file("file", "text");

    char path[257] = ".";
    memset(path + 1, '/', 250);
    CHECK_STR(text_of(strcat(path, "file")), "text");

    all_path_calls_fail(strcat(path, "s"), ENAMETOOLONG);
    FAILS(rename(path, UNMAPPED_ADDRESS), EFAULT);
    FAILS(symlink(path, "link"), ENAMETOOLONG);
}

TEST(a_missing_name_is_not_a_success)
{
    FAILS(open("none", O_RDONLY), ENOENT);
    FAILS(stat("none", &(struct stat){}), ENOENT);
    FAILS(access("none", F_OK), ENOENT);
    FAILS(chown("none", 0, 0), ENOENT);
    FAILS(chmod("none", 0644), ENOENT);
    FAILS(truncate("none", 0), ENOENT);
    FAILS(readlink("none", (char[8]){}, 8), ENOENT);
    FAILS(unlink("none"), ENOENT);
    FAILS(rmdir("none"), ENOENT);
    FAILS(chdir("none"), ENOENT);
    FAILS(rename("none", "new"), ENOENT);
    FAILS(link("none", "new"), ENOENT);
}

TEST(attributes_are_set_and_read_back)
{
    umask(027);
    OK(mkdir("dir", 0777));
    const int fd = OK(syscall(SYS_creat, "file", 0666));
    CHECK_EQ(lstat_of("dir").st_mode, S_IFDIR | 0750);
    CHECK_EQ(lstat_of("file").st_mode, S_IFREG | 0640);

    // Through a link, which these follow.
    OK(symlink("file", "link"));
    OK(chmod("link", 0600));
    OK(truncate("link", 5000000000));
    OK(chown("link", 0, 0));
    OK(access("link", R_OK));

    struct stat st;
    OK(stat("link", &st));
    CHECK_EQ(st.st_mode, S_IFREG | 0600);
    CHECK_EQ(st.st_size, 5000000000);
    CHECK_EQ(lstat_of("link").st_mode, S_IFLNK | 0777);

    OK(fchmod(fd, 0604));
    OK(fchown(fd, 0, 0));
    OK(fstat(fd, &st));
    CHECK_EQ(st.st_mode, S_IFREG | 0604);
    CHECK_EQ(st.st_ino, lstat_of("file").st_ino);

    FAILS(truncate("file", -1), EINVAL);
    FAILS(syscall(SYS_stat64, "file", KERNEL_ADDRESS), EFAULT);
    FAILS(syscall(SYS_fstat64, fd, UNMAPPED_ADDRESS), EFAULT);
}

TEST(an_owner_or_group_of_minus_one_is_left_as_it_is)
{
    make_file("file", "");
    OK(symlink("file", "link"));
    const int fd = OK(open("file", O_RDONLY));

    OK(chown("file", -1, -1));
    OK(chown("file", 0, -1));
    OK(chown("link", -1, 0));
    OK(lchown("link", -1, -1));
    OK(fchown(fd, -1, -1));
    OK(fchown(fd, -1, 0));
    OK(fchownat(AT_FDCWD, "file", 0, -1, 0));

    const struct stat st = lstat_of("file");
    CHECK_EQ(st.st_uid, 0);
    CHECK_EQ(st.st_gid, 0);
    OK(close(fd));
}

TEST(a_link_is_read_without_its_nul_and_removed_without_its_target)
{
    make_file("target", "text");
    OK(symlink("target", "link"));

    char buf[] = "********";
    CHECK_EQ(readlink("link", buf, 3), 3);
    CHECK_STR(buf, "tar*****");
    CHECK_EQ(readlink("link", buf, 8), 6);
    CHECK_STR(buf, "target**");

    FAILS(readlink("link", UNMAPPED_ADDRESS, 8), EFAULT);
    FAILS(readlink("target", buf, 8), EINVAL);
    FAILS(symlink("", "empty"), ENOENT);
    FAILS(symlink("other", "link"), EEXIST);

    OK(rename("link", "moved"));
    CHECK_STR(text_of("moved"), "text");
    OK(unlink("moved"));
    CHECK_STR(text_of("target"), "text");
}

TEST(a_dangling_link_is_a_taken_name_that_only_open_creates_through)
{
    OK(mkdir("dir", 0755));
    OK(mkdir("other", 0755));
    make_file("dir/link", "bystander");
    OK(symlink("dir/target", "link"));

    OK(lchown("link", 0, 0));
    FAILS(access("link", F_OK), ENOENT);
    FAILS(open("link", O_CREAT | O_EXCL | O_WRONLY, 0644), EEXIST);
    FAILS(mkdir("link/", 0755), EEXIST);
    FAILS(symlink("x", "link/"), EEXIST);
    FAILS(link("dir/link", "link/"), EEXIST);
    FAILS(rename("other", "link/"), ENOTDIR);
    FAILS(access("dir/target", F_OK), ENOENT);

    put_text(OK(open("link", O_CREAT | O_WRONLY, 0644)), "new");
    CHECK_STR(text_of("dir/target"), "new");
    CHECK_STR(text_of("dir/link"), "bystander");
}

// O_NOFOLLOW is how a program refuses a link planted where it opens, so only a last one counts.
TEST(o_nofollow_refuses_a_link_in_the_last_place_only)
{
    OK(mkdir("dir", 0755));
    make_file("dir/file", "text");
    OK(symlink("dir/file", "to_file"));
    OK(symlink("dir", "to_dir"));
    OK(symlink("dir/new", "dangling"));

    const struct {
        const char *path;
        int flags, error; // 0: it opens
    } rows[] = {
        {"to_file", O_RDONLY, ELOOP},
        {"to_file", O_RDWR | O_TRUNC, ELOOP},
        {"to_dir", O_RDONLY, ELOOP},
        {"to_dir", O_RDONLY | O_DIRECTORY, ENOTDIR},
        {"dangling", O_RDONLY, ELOOP},
        {"dangling", O_CREAT | O_WRONLY, ELOOP},
        {"dangling", O_CREAT | O_EXCL | O_WRONLY, EEXIST},
        {"to_dir/", O_RDONLY, 0}, // the slash asks for what the link leads to
        {"to_dir/file", O_RDONLY, 0},
        {"dir/file", O_RDWR, 0},
    };

    for (size_t i = 0; i < sizeof(rows) / sizeof(*rows); i++) {
        const int fd = open(rows[i].path, rows[i].flags | O_NOFOLLOW, 0644);
        if (fd >= 0 ? rows[i].error != 0 : errno != rows[i].error)
            FAIL("%s with flags %#x: %s", rows[i].path, rows[i].flags,
                 fd >= 0 ? "opened" : strerror(errno));
        if (fd >= 0)
            OK(close(fd));
    }

    CHECK_STR(text_of("dir/file"), "text");
    FAILS(access("dir/new", F_OK), ENOENT);
}

TEST(trailing_slashes_are_no_part_of_a_name)
{
    OK(mkdir("x//", 0755));
    OK(mkdir("ab/", 0755));
    make_file("x/file", "text");

    OK(rename("x//", "ab//"));
    CHECK_STR(text_of("ab/file"), "text");
    FAILS(open("ab/file/", O_RDONLY), ENOTDIR);

    OK(unlink("ab//file"));
    OK(rmdir("ab///"));

    // Such a name can only be a directory's.
    make_file("file", "");
    OK(symlink("none", "dangling"));
    FAILS(open("new/", O_CREAT | O_WRONLY, 0644), EISDIR);
    FAILS(open("dangling/", O_CREAT | O_WRONLY, 0644), EISDIR);
    FAILS(symlink("file", "new/"), ENOENT);
    FAILS(link("file", "new/"), ENOENT);
    FAILS(rename("file", "new/"), ENOTDIR);
    FAILS(access("new", F_OK), ENOENT);
    FAILS(access("none", F_OK), ENOENT);
    OK(mkdir("ab", 0755));
    OK(rename("ab", "new/"));
    OK(rmdir("new"));
}

// The slash asks for a directory, but the name is the link's: it cannot be removed or moved as one.
TEST(a_link_named_with_a_final_slash_is_not_its_directory)
{
    OK(mkdir("empty", 0755));
    OK(mkdir("full", 0755));
    OK(mkdir("other", 0755));
    make_file("full/file", "kept");
    OK(symlink("empty", "to_empty"));
    OK(symlink("full", "to_full"));
    OK(symlink("none", "dangling"));

    FAILS(rmdir("to_empty/"), ENOTDIR);
    FAILS(rmdir("dangling/"), ENOTDIR);
    FAILS(rename("to_empty/", "moved"), ENOTDIR);
    FAILS(rename("to_full//", "other/moved"), ENOTDIR);
    FAILS(rename("other", "to_empty/"), ENOTDIR);

    OK(access("empty", F_OK));
    OK(access("other", F_OK));
    FAILS(access("moved", F_OK), ENOENT);
    FAILS(access("other/moved", F_OK), ENOENT);
    CHECK_STR(text_of("to_full/file"), "kept");

    // Without the slash it is the link that goes.
    OK(rename("to_empty", "moved"));
    FAILS(rmdir("moved"), ENOTDIR);
    OK(unlink("moved"));
    OK(rmdir("empty"));
}

TEST(the_current_directory_follows_chdir_and_fork)
{
    OK(mkdir("a", 0755));
    OK(mkdir("a/b", 0755));
    make_file("a/file", "text");

    const char *const steps[][2] = {
        {".//a", "/tmp/case/a"}, {"b/", "/tmp/case/a/b"}, {"..//b/..", "/tmp/case/a"},
        {"../../../..", "/"},    {"dev", "/dev"},         {"../tmp/./case//a/.", "/tmp/case/a"},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(*steps); i++) {
        OK(chdir(steps[i][0]));
        CHECK_STR(cwd(), steps[i][1]);
    }

    FAILS(chdir("file"), ENOTDIR);
    CHECK_EQ(finish(SPAWN(CHECK_STR(text_of("file"), "text"); OK(chdir("b")))), EXITED(0));
    CHECK_STR(cwd(), "/tmp/case/a");
    OK(rmdir("b")); // the child's hold on it ended with the child

    FAILS(syscall(SYS_getcwd, (char[4]){}, 4), ERANGE);
    FAILS(syscall(SYS_getcwd, KERNEL_ADDRESS, 256), EFAULT);
}

// What getcwd gives is where "." is, so that a program may build absolute paths from it. (The
// ramdisk numbers a directory by the entry it was reached through, so both go through ".".)
static void check_cwd_is(const char *path)
{
    char got[256], there[300];
    const size_t len = strlen(path);
    const long size = syscall(SYS_getcwd, got, sizeof(got));
    CHECK_STR(got, path);
    CHECK_EQ(size, len + 1);
    FAILS(syscall(SYS_getcwd, got, len), ERANGE);
    CHECK_EQ(syscall(SYS_getcwd, got, len + 1), len + 1);

    snprintf(there, sizeof(there), "%s/.", path);
    const struct stat a = lstat_of("."), b = lstat_of(there);
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino)
        FAIL("\".\" is not %s", there);
}

TEST(the_current_directory_is_named_without_the_links_that_led_there)
{
    OK(mkdir("a", 0755));
    OK(mkdir("a/b", 0755));
    OK(mkdir("a/b/c", 0755));
    OK(symlink("a/b/c", "deep"));
    OK(symlink("deep", "via"));
    OK(symlink("../..", "a/b/c/up"));
    OK(symlink("/initrd/bin", "bin"));
    OK(symlink("../../dev", "dev"));

    const char *const steps[][2] = {
        {"deep", "/tmp/case/a/b/c"},
        {"..", "/tmp/case/a/b"},
        {"c/up", "/tmp/case/a"},
        {"/tmp/case/via/..", "/tmp/case/a/b"},
        {"../../via", "/tmp/case/a/b/c"},
        {"/tmp/case/bin", "/initrd/bin"},
        {"..", "/initrd"},
        {"..", "/"},
        {"tmp/case/dev", "/dev"},
        {"..", "/"},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(*steps); i++) {
        OK(chdir(steps[i][0]));
        check_cwd_is(steps[i][1]);
    }
}

TEST(the_roots_parent_is_the_root_however_it_was_reached)
{
    OK(mkdir("/gone", 0755));
    OK(chdir("/gone/.."));
    OK(rmdir("/gone"));

    // Whatever takes over the directory's memory must not be taken for it.
    OK(open("/tmp/case/heir", O_CREAT | O_WRONLY, 0));

    struct stat st;
    OK(fstat(OK(open("..", O_RDONLY)), &st));
    CHECK_EQ(st.st_ino, lstat_of("/").st_ino);
}

ZOMEK_TEST(a_chdir_too_deep_for_getcwd_changes_nothing)
{
    char name[123] = {}, two[250];
    memset(name, 'd', 122);
    snprintf(two, sizeof(two), "%s/%s", name, name);

    // "/tmp/case" and two more components: 255 characters, which leave no room for a final '/'.
    // A short way there is no help, though a way that climbs back out of it is.
    OK(mkdir(name, 0755));
    OK(mkdir(two, 0755));
    OK(symlink(two, "short"));
    FAILS(chdir("short"), ENAMETOOLONG);
    CHECK_STR(cwd(), "/tmp/case");
    OK(chdir("short/.."));
    CHECK_EQ(strlen(cwd()), 132);
    FAILS(chdir(name), ENAMETOOLONG);
    CHECK_EQ(strlen(cwd()), 132);
    OK(rmdir(name));

    name[121] = '\0';
    OK(mkdir(name, 0755));
    OK(chdir(name));
    CHECK_EQ(strlen(cwd()), 254);

    char path[256];
    CHECK_EQ(syscall(SYS_getcwd, path, 255), 255);
    FAILS(syscall(SYS_getcwd, path, 254), ERANGE);
    FAILS(syscall(SYS_getcwd, path, 0), EINVAL);

    OK(chdir(".."));
    CHECK_EQ(strlen(cwd()), 132);
}

TEST(the_at_forms_work_from_the_current_directory)
{
    struct stat st;
    char buf[8];

    OK(syscall(SYS_mkdirat, AT_FDCWD, "dir", 0755));
    const int fd = OK(syscall(SYS_openat, AT_FDCWD, "dir/a", O_CREAT | O_RDWR, 0644));
    OK(syscall(SYS_linkat, AT_FDCWD, "dir/a", AT_FDCWD, "b", 0));
    OK(syscall(SYS_renameat2, AT_FDCWD, "b", AT_FDCWD, "c", 0));
    OK(syscall(SYS_symlinkat, "c", AT_FDCWD, "link"));
    CHECK_EQ(syscall(SYS_readlinkat, AT_FDCWD, "link", buf, sizeof(buf)), 1);
    OK(syscall(SYS_fchmodat, AT_FDCWD, "link", 0600));
    OK(syscall(SYS_faccessat, AT_FDCWD, "link", F_OK));

    // The C library's record starts like the kernel's.
    OK(syscall(SYS_fstatat64, AT_FDCWD, "link", &st, 0));
    CHECK_EQ(st.st_mode, S_IFREG | 0600);
    OK(syscall(SYS_fstatat64, AT_FDCWD, "link", &st, AT_SYMLINK_NOFOLLOW));
    CHECK(S_ISLNK(st.st_mode));
    OK(syscall(SYS_fstatat64, fd, "", &st, AT_EMPTY_PATH));
    CHECK_EQ(st.st_nlink, 2);

    OK(syscall(SYS_unlinkat, AT_FDCWD, "c", 0));
    FAILS(syscall(SYS_fchownat, AT_FDCWD, "link", 0, 0, 0), ENOENT);
    OK(syscall(SYS_fchownat, AT_FDCWD, "link", 0, 0, AT_SYMLINK_NOFOLLOW));

    OK(syscall(SYS_unlinkat, AT_FDCWD, "dir/a", 0));
    FAILS(syscall(SYS_unlinkat, AT_FDCWD, "dir", 0), EISDIR);
    OK(syscall(SYS_unlinkat, AT_FDCWD, "dir", AT_REMOVEDIR));
}

ZOMEK_TEST(what_is_not_offered_is_refused)
{
    make_file("f", "");
    const int dir = OK(open(".", O_RDONLY));
    char buf[128];

    FAILS(syscall(SYS_openat, dir, "f", O_RDONLY), ENOSYS);
    FAILS(syscall(SYS_mkdirat, dir, "d", 0755), ENOSYS);
    FAILS(syscall(SYS_unlinkat, dir, "f", 0), ENOSYS);
    FAILS(syscall(SYS_symlinkat, "f", dir, "l"), ENOSYS);
    FAILS(syscall(SYS_readlinkat, dir, "f", buf, 8), ENOSYS);
    FAILS(syscall(SYS_fchmodat, dir, "f", 0644), ENOSYS);
    FAILS(syscall(SYS_fchownat, dir, "f", 0, 0, 0), ENOSYS);
    FAILS(syscall(SYS_faccessat, dir, "f", F_OK), ENOSYS);
    FAILS(syscall(SYS_fstatat64, dir, "f", buf, AT_EMPTY_PATH), ENOSYS);
    FAILS(syscall(SYS_linkat, AT_FDCWD, "f", dir, "g", 0), ENOSYS);
    FAILS(syscall(SYS_renameat2, AT_FDCWD, "f", AT_FDCWD, "g", 1), ENOSYS);
    FAILS(syscall(SYS_mount, "none", ".", "ramfs", 0, NULL), ENOSYS);
    FAILS(syscall(SYS_umount2, "/dev", 0), ENOSYS);

    FAILS(open("f", O_RDONLY | O_ASYNC), EINVAL);
    FAILS(open(".", O_TMPFILE | O_RDWR, 0644), EOPNOTSUPP);
    FAILS(open("none", O_DIRECTORY), ENOTDIR);
    FAILS(syscall(SYS_open, NULL, O_RDONLY), EINVAL);
    FAILS(chown("f", 1, 0), EPERM);
    FAILS(fchown(dir, 0, 1), EPERM);

    FAILS(rename("f", "/dev/f"), EXDEV);
    FAILS(link("/initrd/bin/path_test", "g"), EXDEV);
    FAILS(rename("/dev/tty", "/dev/other"), EPERM);
    FAILS(chown("/initrd/bin", 0, 0), EROFS);
}

// rename and link let go of the old name while they look for the new one. A long way to the old
// one makes it likely that the rival is waiting for the lock by then.
TEST(a_name_may_vanish_in_the_middle_of_a_rename)
{
    char slow[256] = "";
    for (int i = 0; i < 120; i++)
        strcat(slow, "./");
    OK(symlink(slow, "here"));

    const char *far = "here/here/here/here/here/here/here/here/dir/old";
    const pid_t rival = SPAWN(for (;;) {
        usleep(1000);
        unlink("dir/old");
        rmdir("dir");
    });

    for (int i = 0; i < 1500; i++) {
        mkdir("dir", 0755);
        close(open("dir/old", O_CREAT | O_WRONLY, 0644));

        if ((i % 2 ? link : rename)(far, "new") == 0) {
            CHECK(S_ISREG(lstat_of("new").st_mode));
            OK(unlink("new"));
        } else {
            CHECK_EQ(errno, ENOENT);
        }
    }

    OK(kill(rival, SIGKILL));
    CHECK_EQ(finish(rival), KILLED_BY(SIGKILL));
}

// The in-memory filesystem: its names, its data, and what it does when memory runs out.

#include "files.h"

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>

// Drives the filesystem with ordinary system calls and compares return codes, errno and stat
// fields with exact values. The first tests work on names: a refused call must leave the tree as
// it was, and files and directories must live exactly as long as something refers to them. The
// later ones work on data. There fill writes words numbered by number_words until no space is
// left, and check_words computes the same numbers again to find any byte that changed. Both derive
// a word from its offset, so a file must be filled from an offset that is a multiple of 4.
#define PAGE 4096

static void make_dirs(const char *const *paths)
{
    // Goes in order, and mkdir makes one level only, so a parent must be listed before its
    // children.
    for (; *paths; paths++)
        OK(mkdir(*paths, 0777));
}

#define MAKE_DIRS(...) make_dirs((const char *[]){__VA_ARGS__, NULL})

ZOMEK_TEST(a_refused_rename_or_rmdir_changes_nothing)
{
    MAKE_DIRS("a", "a/b", "empty");
    make_file("file", "kept");

    // The rows share one tree, so a row that did change something would also upset the rows after
    // it.
    static const struct {
        const char *from, *to; // no `to`: rmdir
        int error;
    } cases[] = {
        {"a", "a/new", EINVAL},     {"a", "a/b/new", EINVAL},    {"a", "a/b", EINVAL},
        {"/", "new", EINVAL},       {"a/.", "new", EINVAL},      {"a/b/..", "new", EINVAL},
        {"a/b", "empty/.", EINVAL}, {"empty", "a/b/..", EINVAL}, {"empty", "/", EINVAL},
        {"empty", "file", ENOTDIR}, {"file", "empty", EISDIR},   {"empty", "a", ENOTEMPTY},
        {"/", NULL, EINVAL},        {"empty/./", NULL, EINVAL},  {"a/b/..", NULL, EINVAL},
        {"a", NULL, ENOTEMPTY},     {"file", NULL, ENOTDIR},
    };

    for (size_t i = 0; i < sizeof(cases) / sizeof(*cases); i++) {
        const int rc = cases[i].to ? rename(cases[i].from, cases[i].to) : rmdir(cases[i].from);
        if (rc != -1 || errno != cases[i].error)
            FAIL("row %zu gave %d, errno %d", i, rc, errno);
    }

    // This one lookup walks through a, a/b and empty, so it succeeds only if all three are still
    // directories and the file still has its text.
    CHECK_STR(text_of("a/b/../../empty/./../file"), "kept");
}

TEST(renaming_a_file_to_itself_keeps_all_its_names)
{
    make_file("f", "kept");
    OK(link("f", "g"));
    OK(rename("f", "f"));
    // f and g are two links to one file. Rename must then do nothing, where removing the source
    // would leave a single name.
    OK(rename("f", "g"));
    CHECK_EQ(lstat_of("f").st_nlink, 2);
    CHECK_STR(text_of("g"), "kept");
}

TEST(a_moved_directory_has_a_new_parent)
{
    MAKE_DIRS("old", "old/d", "new", "new/d");
    // The target exists but is empty, so the rename replaces it.
    OK(rename("old/d", "new/d"));

    CHECK_EQ(lstat_of("new/d/..").st_ino, lstat_of("new").st_ino);
    // Three links: the name new, its own "." and the ".." of the moved d. The directory old is
    // back to two.
    CHECK_EQ(lstat_of("new").st_nlink, 3);
    CHECK_EQ(lstat_of("old").st_nlink, 2);
    OK(rmdir("old"));
}

TEST(a_file_outlives_its_name_and_its_directory)
{
    MAKE_DIRS("d");
    make_file("d/unlinked", "still here");
    make_file("d/moved", "");
    make_file("d/linked", "");
    // Opened before the unlink: from then on this descriptor alone keeps the data alive.
    const int fd = OK(open("d/unlinked", O_RDONLY));

    OK(unlink("d/unlinked"));
    OK(rename("d/moved", "moved"));
    OK(link("d/linked", "linked"));
    OK(unlink("d/linked"));
    // Works only because the three files left d in three ways: by unlink, by rename, and by a
    // second link followed by an unlink.
    OK(rmdir("d"));

    // Takes the directory's place in the heap, with a mode that would make stat fail.
    OK(mkdir("successor", 0));

    struct stat st;
    OK(fstat(fd, &st));
    CHECK_EQ(st.st_nlink, 0);
    CHECK_STR(get_text(fd), "still here");
    CHECK_EQ(lstat_of("moved").st_nlink, 1);
    CHECK_EQ(lstat_of("linked").st_nlink, 1);
}

ZOMEK_TEST(a_directory_in_use_cannot_be_removed)
{
    MAKE_DIRS("d", "other");
    const int fd = OK(open("d", O_RDONLY));
    FAILS(rmdir("d"), EBUSY);
    // Renaming over a directory removes it, so a directory in use must be refused here too.
    FAILS(rename("other", "d"), EBUSY);
    OK(close(fd));

    OK(chdir("d"));
    // The test now stands in d, so it has to name it by way of its parent.
    FAILS(rmdir("../d"), EBUSY);
    OK(chdir(".."));
    OK(rmdir("d"));
}

ZOMEK_TEST(a_name_has_at_most_230_characters)
{
    char name[232] = {0};
    memset(name, 'n', 231);
    make_file("file", "");

    FAILS(open(name, O_CREAT | O_WRONLY, 0644), ENAMETOOLONG);
    FAILS(mkdir(name, 0777), ENAMETOOLONG);
    FAILS(symlink("file", name), ENAMETOOLONG);
    FAILS(link("file", name), ENAMETOOLONG);
    FAILS(rename("file", name), ENAMETOOLONG);
    // Two links mean that the refused mkdir left no subdirectory. The size is that of a directory
    // with one entry besides "." and "..", so the other calls left nothing either.
    CHECK_EQ(lstat_of(".").st_nlink, 2);
    CHECK_EQ(lstat_of(".").st_size, 3 * 256);

    // Skipping one character leaves 230, the longest name allowed. The name of 231 must not find
    // it, and a plain open reports it as missing, not as too long.
    OK(rename("file", name + 1));
    FAILS(open(name, O_RDONLY), ENOENT);
}

ZOMEK_TEST(the_owners_permissions_bind_root)
{
    MAKE_DIRS("d", "d/sub");
    OK(close(OK(open("d/f", O_CREAT | O_WRONLY | O_TRUNC, 0444))));
    FAILS(open("d/f", O_WRONLY), EACCES);
    FAILS(truncate("d/f", 1), EACCES);
    FAILS(open("d/f", O_RDONLY | O_TRUNC), EINVAL);
    FAILS(chmod("d/f", 04755), EPERM);
    OK(chmod("d/f", S_IFREG | 0200));
    FAILS(open("d/f", O_RDWR), EACCES);

    // Read and search without write: names in d can be looked up but neither added nor removed.
    OK(chmod("d", 0500));
    CHECK_EQ(lstat_of("d").st_mode, S_IFDIR | 0500);
    FAILS(open("d/new", O_CREAT | O_WRONLY, 0644), EACCES);
    FAILS(mkdir("d/new", 0777), EACCES);
    FAILS(unlink("d/f"), EACCES);
    FAILS(rmdir("d/sub"), EACCES);

    // Write and search without read. Looking up a name in d is refused here, although on Linux the
    // search bit alone would do.
    OK(chmod("d", 0300));
    FAILS(stat("d/f", &(struct stat){0}), EACCES);
    FAILS(open("d/f", O_WRONLY), EACCES);
}

ZOMEK_TEST(every_copy_of_a_listing_steps_over_removed_entries)
{
    MAKE_DIRS("a", "b", "c", "d");
    const int fd = OK(open(".", O_RDONLY));
    CHECK_STR(next_name(fd), ".");
    CHECK_STR(next_name(fd), "..");

    // Copies share one position, and closing one of them must not end the listing for the rest.
    OK(close(OK(dup(fd))));
    const int copy = OK(dup(fd));
    CHECK_EQ(finish(SPAWN({
                 OK(rmdir("a"));
                 CHECK_STR(next_name(fd), "b");
             })),
             EXITED(0));

    CHECK_STR(next_name(fd), "c"); // the child's listing moved the position that all share
    OK(close(fd));
    OK(rmdir("b"));
    OK(rmdir("d"));
    CHECK_STR(next_name(copy), "");

    CHECK_EQ(lseek(copy, 1, SEEK_SET), 1);
    // Three entries are left, so 3 is the end. A seek beyond it returns the old position, 1, and
    // stays there.
    CHECK_EQ(lseek(copy, 4, SEEK_SET), 1);
    CHECK_STR(next_name(copy), "..");
    CHECK_EQ(lseek(copy, 3, SEEK_SET), 3);
    CHECK_STR(next_name(copy), "");
    FAILS(lseek(copy, 0, SEEK_END), EINVAL);
}

static char byte_at(int fd, off_t offset)
{
    char byte = '?';
    CHECK_EQ(pread(fd, &byte, 1, offset), 1);
    return byte;
}

TEST(holes_cost_nothing_and_what_was_cut_off_stays_gone)
{
    const int fd = OK(open("f", O_CREAT | O_RDWR, 0644));
    OK(pwrite(fd, "abc", 3, 5000));
    OK(pwrite(fd, "d", 1, 9000));
    // Offsets 5000 and 9000 lie in the second and third pages. Two pages of eight 512-byte blocks
    // make 16, and the first page is a hole.
    CHECK_EQ(lstat_of("f").st_blocks, 16);
    CHECK_EQ(byte_at(fd, 0) | byte_at(fd, 4999), 0);

    // Drops the third page whole, but "bc" was in the page that stays. Growing the file again must
    // show zeros there, not the old bytes.
    OK(ftruncate(fd, 5001));
    OK(ftruncate(fd, 10000));
    CHECK_EQ(lstat_of("f").st_blocks, 8);
    CHECK_EQ(byte_at(fd, 5000), 'a');
    CHECK_EQ(byte_at(fd, 5001) | byte_at(fd, 9000), 0);

    FAILS(truncate(".", 10000), EISDIR);
}

TEST(offsets_that_share_their_low_bits_are_different_places)
{
    const int fd = OK(open("f", O_CREAT | O_RDWR, 0644));
    // The offsets are multiples of 2 GiB. Cut to 32 bits, those for 0, 2, 4 and 6 would be one
    // place, so everything is written before anything is read.
    for (char i = 0; i < 8; i++)
        OK(pwrite(fd, &i, 1, (off_t)i << 31));
    for (char i = 0; i < 8; i++)
        CHECK_EQ(byte_at(fd, (off_t)i << 31), i);
}

ZOMEK_TEST(a_position_stays_within_its_63_bits)
{
    const int fd = OK(open("f", O_CREAT | O_RDWR, 0644));
    CHECK_EQ(lseek(fd, INT64_MAX - 1, SEEK_SET), INT64_MAX - 1);
    FAILS(lseek(fd, -1, SEEK_SET), EINVAL);
    FAILS(lseek(fd, 2, SEEK_CUR), EINVAL);
    // Only one byte fits below the limit. The write is refused whole and the position stays, so
    // the single byte that follows lands on the last place.
    FAILS(write(fd, "ab", 2), EFBIG);

    put_text(fd, "a");
    CHECK_EQ(lstat_of("f").st_size, INT64_MAX);
    CHECK_EQ(byte_at(fd, INT64_MAX - 1), 'a');
}

// Each word of a filled file holds its own index, so that every byte read back can be checked. A
// write that meets the end most often has pages that fit and one that does not.
enum {
    CHUNK = 3 * PAGE + 1024,
};

static void number_words(uint32_t *words, size_t count, off_t offset)
{
    for (size_t i = 0; i < count; i++)
        words[i] = offset / 4 + i;
}

// Writes from the end of the file until the filesystem is full; gives the size then. What fits of
// the last write is written, and the next write writes nothing.
static off_t fill(int fd)
{
    static uint32_t words[CHUNK / 4];
    off_t size = OK(lseek(fd, 0, SEEK_END));

    long written;
    // The buffer is numbered afresh from the current size before each write.
    while (number_words(words, CHUNK / 4, size), (written = write(fd, words, CHUNK)) == CHUNK)
        size += CHUNK;
    if (written > 0)
        size += written;
    else
        CHECK_EQ(errno, ENOSPC);

    FAILS(write(fd, words, CHUNK), ENOSPC);
    return size;
}

static void check_words(int fd, off_t size)
{
    static uint32_t words[PAGE / 4], expected[PAGE / 4];
    for (off_t at = 0; at < size; at += PAGE) {
        const size_t length = size - at < PAGE ? size - at : PAGE;
        number_words(expected, PAGE / 4, at);
        CHECK_EQ(pread(fd, words, length, at), length);
        if (memcmp(words, expected, length))
            FAIL("the page at %lld has changed", (long long)at);
    }
}

static void touch_4_mb(void)
{
    enum {
        SIZE = 4 << 20
    };
    char *memory = mmap(NULL, SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    CHECK(memory != MAP_FAILED);
    // Anonymous memory is only taken when touched, so one write goes to each of the 1024 pages.
    for (size_t i = 0; i < SIZE; i += PAGE)
        memory[i] = 1;
}

// Volatile, so that the store in the child really happens though nobody reads it.
static volatile char *mapped;

// A full /tmp holds half of memory, as Linux's does, and the other half is left to everyone else.
// What is written up to that point is kept, and what a file gives back, /tmp has room for again.
TEST(a_full_tmp_leaves_room_for_the_others_and_keeps_what_it_holds)
{
    make_file("precious", "kept");
    const int fd = OK(open("big", O_CREAT | O_RDWR, 0644));
    const off_t room = fill(fd);
    CHECK_EQ(lstat_of("big").st_size, room);

    OK(close(make_pipe().writer));
    CHECK_EQ(finish(SPAWN(touch_4_mb())), EXITED(0));

    // But no hole can be filled, neither by a write nor through a mapping.
    const int holes = OK(open("holes", O_CREAT | O_RDWR, 0644));
    OK(ftruncate(holes, PAGE));
    mapped = mmap(NULL, PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, holes, 0);
    CHECK(mapped != MAP_FAILED);
    CHECK_EQ(finish(SPAWN(mapped[0] = 'h')), KILLED_BY(SIGBUS));
    FAILS(pwrite(holes, "h", 1, 0), ENOSPC);

    check_words(fd, room);
    // Rounded down to a multiple of 4, so that fill goes on with whole words: 333333 would become
    // 333332.
    OK(ftruncate(fd, room / 3 & ~3));
    CHECK_EQ(fill(fd), room);
    check_words(fd, room);

    OK(unlink("big"));
    // The unlinked file gives its memory back only at this close, so it must come before the next
    // fill.
    OK(close(fd));
    CHECK_EQ(fill(OK(open("again", O_CREAT | O_RDWR, 0644))), room);
    CHECK_STR(text_of("precious"), "kept");
}

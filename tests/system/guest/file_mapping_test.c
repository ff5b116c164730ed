// Shared mappings of in-memory files: every mapping, read and write sees the same bytes.

#include "files.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

// The cases change a file through one route, such as a mapping, pwrite, ftruncate or another
// process, and look at it through another. Accesses that should be fatal are made in children,
// whose wait status shows which signal came. Files start as holes, so a page has no contents of
// its own until something is written to it.
#define PAGE 4096
#define READ_WRITE (PROT_READ | PROT_WRITE)

// The status of a child that evaluates the expression.
#define OUTCOME_OF(...) finish(SPAWN((void)(__VA_ARGS__)))

static int sparse_file(off_t size)
{
    const int fd = OK(open("f", O_CREAT | O_RDWR, 0644));
    OK(ftruncate(fd, size));
    return fd;
}

// Takes its position and length in pages. The result is volatile so that a read whose value is
// unused still happens.
static volatile char *map(int fd, size_t first_page, size_t pages, int prot)
{
    return (char *)OK(mmap(NULL, pages * PAGE, prot, MAP_SHARED, fd, (off_t)first_page * PAGE));
}

static char byte_at(int fd, off_t offset)
{
    char byte = '?';
    CHECK_EQ(pread(fd, &byte, 1, offset), 1);
    return byte;
}

TEST(each_block_appears_at_its_own_offset)
{
    const int fd = sparse_file(5 * PAGE);
    OK(pwrite(fd, "0", 1, 0));
    OK(pwrite(fd, "1", 1, PAGE));
    OK(pwrite(fd, "3", 1, 3 * PAGE));

    // Starts at the file's second page, so p[0] is offset PAGE and p[PAGE] is the hole at 2 *
    // PAGE.
    volatile char *p = map(fd, 1, 3, READ_WRITE);
    CHECK_EQ(p[0], '1');
    CHECK_EQ(p[PAGE], 0);
    CHECK_EQ(p[2 * PAGE], '3');

    p[1] = 'b';
    p[PAGE] = 'h'; // in the hole that was just read
    CHECK_EQ(byte_at(fd, PAGE + 1), 'b');
    CHECK_EQ(byte_at(fd, 2 * PAGE), 'h');
    CHECK_EQ(byte_at(fd, 4 * PAGE), 0);
}

TEST(a_hole_that_was_read_shows_what_others_put_there)
{
    const int fd = sparse_file(2 * PAGE);
    volatile char *p = map(fd, 0, 2, PROT_READ);
    // Reading first is the point: both pages are then mapped as zeros, and the later writes have
    // to replace what this process already sees.
    CHECK_EQ(p[0] | p[PAGE], 0);

    OK(pwrite(fd, "w", 1, 0));
    // The second hole is filled through a mapping made by another process, the first by pwrite.
    CHECK_EQ(OUTCOME_OF(map(fd, 1, 1, READ_WRITE)[0] = 'm'), EXITED(0));
    CHECK_EQ(p[0], 'w');
    CHECK_EQ(p[PAGE], 'm');
}

TEST(the_protection_decides_not_the_descriptor)
{
    const int fd = sparse_file(2 * PAGE);
    put_text(fd, "kept");
    volatile char *p = map(fd, 0, 2, PROT_READ);

    CHECK_EQ(OUTCOME_OF(p[0] = 'x'), KILLED_BY(SIGSEGV));
    // The first page has contents and this one is a hole; neither may be written, though the
    // descriptor allows writing.
    CHECK_EQ(OUTCOME_OF(p[PAGE] = 'x'), KILLED_BY(SIGSEGV));
    CHECK_EQ(byte_at(fd, 0), 'k');
}

// Whatever the protection, a mapping shows the file: so the descriptor must be open for reading.
TEST(a_descriptor_not_open_for_reading_cannot_be_mapped)
{
    const int fd = OK(open("f", O_CREAT | O_WRONLY, 0200));
    put_text(fd, "secret");

    FAILS(mmap(NULL, PAGE, PROT_READ, MAP_SHARED, fd, 0), EACCES);
    FAILS(mmap(NULL, PAGE, READ_WRITE, MAP_SHARED, fd, 0), EACCES);
}

ZOMEK_TEST(a_directory_cannot_be_mapped)
{
    FAILS(mmap(NULL, PAGE, PROT_READ, MAP_SHARED, OK(open(".", O_RDONLY)), 0), EACCES);
}

TEST(a_mapping_ends_with_the_files_last_page)
{
    const int fd = sparse_file(3 * PAGE);
    // Mapping a page more than the file has is allowed; only touching it gives SIGBUS.
    volatile char *p = map(fd, 0, 4, READ_WRITE);
    p[0] = p[PAGE + 10] = p[2 * PAGE] = 'x';
    CHECK_EQ(OUTCOME_OF(p[3 * PAGE]), KILLED_BY(SIGBUS));

    // A child truncates, so its call has to take pages away from this process's mapping as well.
    CHECK_EQ(OUTCOME_OF(ftruncate(fd, PAGE + 1)), EXITED(0));
    CHECK_EQ(p[0], 'x');
    // The file now ends at PAGE + 1. This byte lies behind the end but in a page that stays, so it
    // must have been cleared.
    CHECK_EQ(p[PAGE + 10], 0);
    CHECK_EQ(OUTCOME_OF(p[2 * PAGE]), KILLED_BY(SIGBUS));

    OK(ftruncate(fd, 3 * PAGE + 1));
    // Growing the file must not bring the old 'x' back. One byte in the fourth page makes all of
    // that page accessible.
    CHECK_EQ(p[2 * PAGE] | p[4 * PAGE - 1], 0);
}

ZOMEK_TEST(a_fault_with_no_memory_left_gives_sigbus)
{
    // More pages than there are to give, so the child must run out before its loop ends. The
    // sparse file itself can still have that size.
    const size_t pages = available_pages() + 1000;
    const int fd = sparse_file((off_t)pages * PAGE);

    const pid_t child = SPAWN({
        volatile char *p = map(fd, 0, pages, READ_WRITE);
        for (size_t i = 0; i < pages; i++)
            p[i * PAGE] = 'x';
    });

    CHECK_EQ(finish(child), KILLED_BY(SIGBUS));
    // What was written before memory ran out belongs to the file and outlives the child.
    CHECK_EQ(byte_at(fd, 1000 * PAGE), 'x');
}

static sigjmp_buf after_sigbus;

static void on_sigbus(int signum)
{
    siglongjmp(after_sigbus, signum);
}

static void touch_pages_for_ever(int fd, size_t pages)
{
    volatile char *p = map(fd, 0, pages, READ_WRITE);
    signal(SIGBUS, on_sigbus);
    // Every SIGBUS comes back here and the loop starts again at the first page. The 1 saves the
    // signal mask; without it SIGBUS would stay blocked after the first jump, and the next fault
    // would kill the process.
    sigsetjmp(after_sigbus, 1);

    for (;;) {
        for (size_t i = 0; i < pages; i++) {
            const char seen = p[i * PAGE];
            // A hole, this process's own mark, or the writer's data: another value would mean that
            // the page belongs to something else.
            CHECK(seen == 0 || seen == 'm' || seen == 'w');
            p[i * PAGE] = 'm';
        }
    }
}

// Page faults take no lock, so they meet writes and truncations wherever those were preempted.
TEST(faults_race_with_writes_and_truncations)
{
    static char data[3 * PAGE];
    memset(data, 'w', sizeof(data));

    const size_t pages = 96;
    const int fd = sparse_file(pages * PAGE);
    const pid_t toucher = SPAWN(touch_pages_for_ever(fd, pages));

    for (const time_t end = time(NULL) + 2; time(NULL) < end;) {
        // Takes away pages that the child may be touching at that moment. The file then grows
        // again as holes, and 32 writes of three pages fill all 96.
        OK(ftruncate(fd, 0));
        OK(ftruncate(fd, pages * PAGE));
        for (size_t i = 0; i < pages; i += 3)
            OK(pwrite(fd, data, sizeof(data), i * PAGE));
    }

    OK(kill(toucher, SIGKILL));
    // The child never returns by itself, so a different status means that one of its checks failed
    // or a fault went wrong.
    CHECK_EQ(finish(toucher), KILLED_BY(SIGKILL));
}

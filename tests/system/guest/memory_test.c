// brk, mmap, munmap and copy-on-write, also with no memory left.

#include "harness.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>

enum {
    PAGE = 4096,
    MB = 1 << 20,
    MMAP_BEGIN = 0x40000000,
    RW = PROT_READ | PROT_WRITE,
    ANON = MAP_PRIVATE | MAP_ANONYMOUS,
};

static char *set_break(const void *address)
{
    return (char *)syscall(SYS_brk, address);
}

static char *map_anonymous(size_t len)
{
    return (char *)OK(mmap(NULL, len, RW, ANON, -1, 0));
}

static char *map_file(int fd, int first_page, int pages)
{
    return (char *)OK(mmap(NULL, pages * PAGE, RW, MAP_SHARED, fd, first_page * PAGE));
}

// Page n begins with 'a' + n.
static int lettered_file(int pages)
{
    const int fd = OK(open("file", O_CREAT | O_RDWR, 0644));
    OK(ftruncate(fd, pages * PAGE));
    for (int n = 0; n < pages; n++)
        OK(pwrite(fd, &(char){'a' + n}, 1, n * PAGE));
    return fd;
}

static int status_of_reading(const volatile char *address)
{
    return finish(SPAWN((void)*address));
}

static int status_of_writing(volatile char *address)
{
    return finish(SPAWN(*address = 1));
}

TEST(the_break_grows_with_zeros_and_shrinks)
{
    char *const start = set_break(NULL);

    for (int round = 0; round < 2; round++) {
        CHECK(set_break(start + 3 * PAGE) == start + 3 * PAGE);
        for (int i = 0; i < 3 * PAGE; i++)
            CHECK_EQ(start[i], 0);
        memset(start, 0xAA, 3 * PAGE);

        CHECK(set_break(start) == start);
        CHECK_EQ(status_of_reading(start + PAGE), KILLED_BY(SIGSEGV));
    }
}

ZOMEK_TEST(a_break_out_of_bounds_is_refused)
{
    char *const start = set_break(NULL);
    const void *const refused[] = {start + 1, (void *)PAGE, (void *)MMAP_BEGIN, KERNEL_ADDRESS};

    for (size_t i = 0; i < sizeof(refused) / sizeof(*refused); i++)
        CHECK(set_break(refused[i]) == start);
}

ZOMEK_TEST(mmap_checks_its_arguments)
{
    const int fd = lettered_file(1);
    const int read_only = OK(open("file", O_RDONLY));
    int channel[2];
    OK(pipe(channel));

    const struct {
        unsigned long address, len;
        int prot, flags, fd;
        unsigned long page_offset;
        int error;
    } cases[] = {
        {0, 0, RW, ANON, -1, 0, EINVAL},
        {MMAP_BEGIN, PAGE, RW, ANON | MAP_FIXED, -1, 0, EINVAL},
        {0, PAGE, PROT_WRITE, ANON, -1, 0, EINVAL},
        {0, PAGE, PROT_READ, ANON, -1, 0, EINVAL},
        {0, PAGE, RW, MAP_PRIVATE, -1, 0, EINVAL},
        {0, PAGE, RW, MAP_SHARED | MAP_ANONYMOUS, -1, 0, EINVAL},
        {0, PAGE, RW, ANON, -1, 1, EINVAL},
        {0, 1024 * MB + 1, RW, ANON, -1, 0, ENOMEM},
        {0, 0xFFFFF001, RW, ANON, -1, 0, ENOMEM},
        {0, PAGE, PROT_WRITE, MAP_SHARED, fd, 0, EINVAL},
        {0, PAGE, PROT_NONE, MAP_SHARED, fd, 0, EINVAL},
        {0, PAGE, RW, MAP_PRIVATE, fd, 0, EINVAL},
        {0, PAGE, RW, MAP_PRIVATE | MAP_SHARED, fd, 0, EINVAL},
        {0, PAGE, RW, MAP_SHARED, 15, 0, EBADF},
        {0, PAGE, RW, MAP_SHARED, -2, 0, EBADF},
        {0, PAGE, RW, MAP_SHARED, read_only, 0, EACCES},
        {0, PAGE, PROT_READ, MAP_SHARED, channel[0], 0, ENODEV},
        {0, 0xFFFFFFFF, RW, MAP_SHARED, fd, 0, ENOMEM},
        {0, PAGE, RW, MAP_SHARED, fd, 0x100000, EOVERFLOW},
        {0, 2 * PAGE, RW, MAP_SHARED, fd, 0xFFFFF, EOVERFLOW},
    };

    for (size_t i = 0; i < sizeof(cases) / sizeof(*cases); i++) {
        const long result = syscall(SYS_mmap2, cases[i].address, cases[i].len, cases[i].prot,
                                    cases[i].flags, cases[i].fd, cases[i].page_offset);
        if (result != -1 || errno != cases[i].error)
            FAIL("case %zu gave %ld, errno %d", i, result, errno);
    }

    // None of them kept any addresses.
    CHECK(map_anonymous(1) == (char *)MMAP_BEGIN);
}

// Without MAP_FIXED an address is a hint, which the kernel may take or leave.
TEST(an_address_without_map_fixed_is_only_a_hint)
{
    char *const p = map_anonymous(2 * PAGE);
    OK(munmap(p, 2 * PAGE));

    char *const q = (char *)OK(mmap(p + PAGE, 2 * PAGE, RW, ANON, -1, 0));
    CHECK_EQ(q[PAGE], 0);
    q[PAGE] = 1;
    OK(munmap(q, 2 * PAGE));
}

static void *run_thread(void *argument)
{
    return argument;
}

// With no mprotect, memory that cannot be read could never be made usable, so it is refused. A
// thread's stack begins so, and the C library then reports that no thread can be had.
ZOMEK_TEST(memory_without_access_is_refused_and_so_is_a_thread)
{
    FAILS(mmap(NULL, PAGE, PROT_NONE, ANON, -1, 0), EINVAL);

    pthread_t thread;
    CHECK_EQ(pthread_create(&thread, NULL, run_thread, NULL), EAGAIN);
    CHECK_EQ(*map_anonymous(PAGE), 0);
}

ZOMEK_TEST(munmap_checks_its_arguments)
{
    FAILS(munmap((void *)MMAP_BEGIN, PAGE), EINVAL);
    char *const p = map_anonymous(PAGE);

    FAILS(munmap(p, 0), EINVAL);
    FAILS(munmap(p + 1, PAGE), EINVAL);
    FAILS(munmap(p - PAGE, 2 * PAGE), EINVAL);
    FAILS(munmap(p + 16 * MB, PAGE), EINVAL);
    FAILS(munmap(p, 0x80000001), EINVAL);
    FAILS(munmap(p, 0xFFFFF001), EINVAL);
    OK(munmap(p + PAGE, PAGE));
    *p = 1;

    OK(munmap(p, 1));
    CHECK_EQ(status_of_reading(p), KILLED_BY(SIGSEGV));
}

// Ranges cut mappings at any page, span several of both kinds, and run over gaps.
ZOMEK_TEST(random_mmap_and_munmap_agree_with_a_model)
{
    enum {
        FILE_PAGES = 24,
        MODEL_PAGES = 512
    };
    char *const area = (char *)MMAP_BEGIN;
    char model[MODEL_PAGES] = {0}; // each page's first byte; 0 when it is not mapped

    const int fd = lettered_file(FILE_PAGES);
    int probe[2];
    OK(pipe(probe));
    srand(1);

    for (int step = 0; step < 600; step++) {
        const int pages = 1 + rand() % 12;
        const int offset = rand() % (FILE_PAGES - pages);
        const bool anonymous = rand() % 2;

        char *const p = anonymous ? map_anonymous(pages * PAGE) : map_file(fd, offset, pages);
        const int first = (p - area) / PAGE;
        CHECK(first + pages <= MODEL_PAGES);

        for (int i = 0; i < pages; i++) {
            CHECK_EQ(model[first + i], 0);
            CHECK_EQ(p[i * PAGE], anonymous ? 0 : 'a' + offset + i);
            if (anonymous)
                p[i * PAGE] = 'A' + step % 26;
            model[first + i] = p[i * PAGE];
        }

        for (int cuts = 0; cuts < 8; cuts++) {
            const int from = rand() % (MODEL_PAGES - 20), count = 1 + rand() % 20;
            if (!model[from])
                continue;
            OK(munmap(area + from * PAGE, count * PAGE - rand() % PAGE));
            memset(model + from, 0, count);
        }

        for (int n = 0; step % 20 == 0 && n < MODEL_PAGES; n++) {
            char seen = 0;
            if (write(probe[1], area + n * PAGE, 1) == 1)
                OK(read(probe[0], &seen, 1));
            CHECK_EQ(seen, model[n]);
        }
    }
}

ZOMEK_TEST(the_mmap_area_grows_to_a_gigabyte_and_costs_memory_only_when_written)
{
    char *const first = map_anonymous(PAGE);
    *first = 'x';

    char *last = NULL;
    for (int i = 0; i < 63; i++) {
        last = map_anonymous(16 * MB);
        CHECK_EQ(last[16 * MB - 1], 0);
        last[0] = 1;
    }

    CHECK(last + 16 * MB == first + 1024 * MB);
    FAILS(mmap(NULL, 16 * MB, RW, ANON, -1, 0), ENOMEM);
    CHECK_EQ(finish(SPAWN(CHECK(*first == 'x' && *last == 1))), EXITED(0));
}

TEST(the_parts_of_a_cut_file_mapping_still_follow_the_file)
{
    const int fd = lettered_file(2);
    OK(ftruncate(fd, 6 * PAGE));
    char *const p = map_file(fd, 0, 6);

    OK(munmap(p, PAGE));
    OK(munmap(p + 3 * PAGE, PAGE));

    // These pages are holes, so they are found by the offsets in the two records.
    for (int n = 2; n <= 4; n += 2) {
        char byte;
        p[n * PAGE] = '0' + n;
        OK(pread(fd, &byte, 1, n * PAGE));
        CHECK_EQ(byte, '0' + n);
    }

    OK(ftruncate(fd, 2 * PAGE));
    CHECK_EQ(p[PAGE], 'b');
    CHECK_EQ(status_of_reading(p + 2 * PAGE), KILLED_BY(SIGBUS));
    CHECK_EQ(status_of_reading(p + 3 * PAGE), KILLED_BY(SIGSEGV));
    CHECK_EQ(status_of_reading(p + 4 * PAGE), KILLED_BY(SIGBUS));
}

ZOMEK_TEST(a_file_mapping_is_shared_by_fork_and_goes_with_its_descriptor)
{
    const int fd = lettered_file(1);
    volatile char *const p = map_file(fd, 0, 1);

    CHECK_EQ(finish(SPAWN(*p = 'z'; OK(close(fd)); (void)*p)), KILLED_BY(SIGSEGV));
    CHECK_EQ(*p, 'z');
}

ZOMEK_TEST(a_vfork_child_may_change_the_mappings_and_fork)
{
    const int fd = lettered_file(3);
    char *const p = map_file(fd, 0, 3);
    static char *volatile anonymous, *volatile file;

    const pid_t child = vfork();
    if (child == 0) {
        anonymous = map_anonymous(PAGE);
        file = map_file(fd, 0, 1);
        *anonymous = 'x';
        OK(munmap(p + PAGE, PAGE));
        CHECK_EQ(status_of_reading(file), EXITED(0));
        _exit(0);
    }

    CHECK_EQ(finish(child), EXITED(0));
    CHECK(*anonymous == 'x' && p[0] == 'a' && p[2 * PAGE] == 'c');
    CHECK_EQ(status_of_reading(file), KILLED_BY(SIGSEGV));

    OK(ftruncate(fd, 0));
    CHECK_EQ(status_of_reading(p + 2 * PAGE), KILLED_BY(SIGBUS));
}

TEST(a_write_after_fork_is_seen_by_the_writer_alone)
{
    static char data;
    char stack;
    char *const heap = set_break(NULL);
    set_break(heap + PAGE);
    volatile char *const places[] = {&data, &stack, heap, map_anonymous(PAGE)};

    int channel[2];
    OK(pipe(channel));

    for (size_t i = 0; i < sizeof(places) / sizeof(*places); i++) {
        volatile char *const p = places[i];
        *p = 'a';

        // The child's copy is written by the kernel, the others by the programs themselves.
        const pid_t child = SPAWN({
            CHECK_EQ(finish(SPAWN(*p = 'g')), EXITED(0));
            CHECK_EQ(*p, 'a');
            OK(read(channel[0], (char *)p, 1));
            CHECK_EQ(*p, 'c');
        });

        *p = 'p';
        OK(write(channel[1], "c", 1));
        CHECK_EQ(finish(child), EXITED(0));
        CHECK_EQ(*p, 'p');
    }

    CHECK_EQ(*map_anonymous(PAGE), 0);
}

ZOMEK_TEST(protected_memory_stays_protected)
{
    char *const trampolines = (char *)0xF8000000;
    char *const in_a_4mb_page = (char *)0xC1000000;
    char *const read_only[] = {(char *)set_break, trampolines};
    char *const forbidden[] = {NULL, KERNEL_ADDRESS, in_a_4mb_page, trampolines + 5 * PAGE};

    for (size_t i = 0; i < sizeof(read_only) / sizeof(*read_only); i++) {
        CHECK_EQ(status_of_reading(read_only[i]), EXITED(0));
        CHECK_EQ(status_of_writing(read_only[i]), KILLED_BY(SIGSEGV));
    }

    for (size_t i = 0; i < sizeof(forbidden) / sizeof(*forbidden); i++) {
        CHECK_EQ(status_of_reading(forbidden[i]), KILLED_BY(SIGSEGV));
        CHECK_EQ(status_of_writing(forbidden[i]), KILLED_BY(SIGSEGV));
    }
}

// Maps pages until refused, keeping one page of every `stride`, so that with a stride of 2 no
// two mappings touch. Then writes how many it kept to the channel and waits to be killed.
static void map_pages_until_refused(int stride, int channel)
{
    int kept = 0;
    for (; kept < 300000; kept++) {
        char *const p = mmap(NULL, stride * PAGE, RW, ANON, -1, 0);
        if (p == MAP_FAILED || (stride > 1 && munmap(p + PAGE, (stride - 1) * PAGE))) {
            CHECK_EQ(errno, ENOMEM); // a cut can take a record too
            break;
        }
    }
    OK(write(channel, &kept, sizeof(kept)));
    pause();
}

// What the kernel keeps for each mapping must not leave the others unable to work. Pages mapped
// one after another are one mapping, and can fill a gigabyte.
TEST(a_process_with_all_the_mappings_it_can_get_leaves_the_others_at_work)
{
    for (int stride = 1; stride <= 2; stride++) {
        int channel[2], kept = 0;
        OK(pipe(channel));
        const pid_t mapper = SPAWN(map_pages_until_refused(stride, channel[1]));
        OK(close(channel[1]));
        CHECK_EQ(read(channel[0], &kept, sizeof(kept)), sizeof(kept));
        CHECK(stride > 1 || kept >= 1024 * MB / PAGE);

        const pid_t other = SPAWN({
            int unused[2];
            OK(pipe(unused));
            CHECK_EQ(finish(SPAWN()), EXITED(0));
            OK(close(OK(open("made", O_CREAT | O_WRONLY, 0644))));
        });
        if (finish(other) != EXITED(0))
            FAIL("beside a mapper of stride %d, which kept %d", stride, kept);

        OK(kill(mapper, SIGKILL));
        CHECK_EQ(finish(mapper), KILLED_BY(SIGKILL));
        OK(close(channel[0]));
    }
}

ZOMEK_TEST(a_program_that_writes_more_than_there_is_gets_killed)
{
    const pid_t child = SPAWN({
        volatile char *const p = map_anonymous(256 * MB);
        for (int i = 0; i < 256 * MB; i += PAGE)
            p[i] = 1;
    });
    CHECK_EQ(finish(child), KILLED_BY(SIGKILL));
}

// Takes all memory, and gives the break that holds it. What this process writes from then on must
// be its own already, so its stack and errno are written first.
static char *exhaust_memory(void)
{
    volatile char stack[4 * PAGE];
    for (size_t i = 0; i < sizeof(stack); i += PAGE / 2)
        stack[i] = 0;
    errno = 0;

    return set_break((char *)MMAP_BEGIN - PAGE);
}

ZOMEK_TEST(with_no_memory_a_read_into_untouched_pages_fails)
{
    const int fd = lettered_file(1);
    char *const p = map_anonymous(PAGE);
    char *const end = exhaust_memory();

    FAILS(pread(fd, p, 1, 0), EFAULT);
    set_break(end - PAGE);
    CHECK_EQ(pread(fd, p, 1, 0), 1);
}

// With one more page each round, every allocation on the way gets its turn to fail.
ZOMEK_TEST(mmap_and_fork_fail_cleanly_at_every_step)
{
    char *end = exhaust_memory();
    char *p;

    for (; (p = mmap(NULL, 40 * MB, RW, ANON, -1, 0)) == MAP_FAILED; end -= PAGE) {
        CHECK_EQ(errno, ENOMEM);
        set_break(end - PAGE);
    }

    // Once fork succeeds the two may have no page left to return with, and then one is killed.
    set_break(end - 256 * PAGE);
    const pid_t forker = SPAWN({
        for (end = exhaust_memory(); syscall(SYS_fork) == -1; end -= PAGE) {
            CHECK_EQ(errno, ENOMEM);
            set_break(end - PAGE);
        }
    });

    const int status = finish(forker);
    CHECK(status == EXITED(0) || status == KILLED_BY(SIGKILL));
}

ZOMEK_TEST(a_program_that_lies_in_the_mmap_area_is_not_mapped_over)
{
    const char *const path = GUEST_PROGRAM("in_mmap_area");
    CHECK_EQ(finish(SPAWN(OK(execl(path, path, NULL)))), EXITED(0));
}

// set_thread_area, and segments that go bad while a register still holds them.
// The C library has taken one thread area, for GS; these tests use FS.

#include "cpu.h"

#include <asm/ldt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#define ANY_ENTRY (-1u)
#define SELECTOR(entry) ((entry) << 3 | 3)

static struct user_desc segment_at(const void *base, unsigned entry)
{
    return (struct user_desc){.entry_number = entry,
                              .base_addr = (uintptr_t)base,
                              .limit = 0xFFFFF,
                              .seg_32bit = 1,
                              .limit_in_pages = 1,
                              .useable = 1};
}

static struct user_desc empty(unsigned entry)
{
    return (struct user_desc){.entry_number = entry, .read_exec_only = 1, .seg_not_present = 1};
}

// Gives the entry's number.
static long set_area(struct user_desc desc)
{
    return syscall(SYS_set_thread_area, &desc) ? -1 : (long)desc.entry_number;
}

static int read_through_fs(void)
{
    int value;
    __asm__ volatile("mov %%fs:0, %0" : "=r"(value) : : "memory");
    return value;
}

static int read_through_gs(void)
{
    int value;
    __asm__ volatile("mov %%gs:0, %0" : "=r"(value) : : "memory");
    return value;
}

TEST(a_thread_area_reaches_its_base_and_follows_a_change)
{
    const int first = 1, second = 2;

    struct user_desc desc = segment_at(&first, ANY_ENTRY);
    desc.limit = 0xFFFFFFFF; // only 20 bits of it count

    const int entry = OK(set_area(desc));
    LOAD_SEGMENT("fs", SELECTOR(entry));
    nap();
    CHECK_EQ(read_through_fs(), first);

    OK(set_area(segment_at(&second, entry)));
    CHECK_EQ(read_through_fs(), second);
    CHECK_EQ(finish(SPAWN(_exit(read_through_fs()))), EXITED(second));
}

TEST(a_process_has_three_thread_areas)
{
    OK(set_area(segment_at(NULL, ANY_ENTRY)));
    const int last = OK(set_area(segment_at(NULL, ANY_ENTRY)));
    FAILS(set_area(segment_at(NULL, ANY_ENTRY)), ESRCH);

    OK(set_area(empty(last)));
    OK(set_area(empty(last)));
    CHECK_EQ(finish(SPAWN()), EXITED(0));
    CHECK_EQ(set_area(segment_at(NULL, last)), last);
}

// The record goes back with the entry's number in it: one that cannot be written takes nothing.
TEST(a_record_that_cannot_be_written_back_takes_no_entry)
{
    static const struct user_desc read_only = {.entry_number = ANY_ENTRY,
                                               .limit = 0xFFFFF,
                                               .seg_32bit = 1,
                                               .limit_in_pages = 1,
                                               .useable = 1};
    for (int i = 0; i < 3; i++)
        FAILS(syscall(SYS_set_thread_area, &read_only), EFAULT);

    OK(set_area(read_only));
    OK(set_area(read_only));
    FAILS(set_area(read_only), ESRCH);
}

TEST(other_descriptors_cannot_be_set)
{
    const unsigned entries[] = {0, 1, 3, 5, 0x10000, 0x10007, 0x7FFFFFFF};

    for (size_t i = 0; i < COUNT(entries); i++) {
        FAILS(set_area(segment_at(NULL, entries[i])), EINVAL);
        FAILS(set_area(empty(entries[i])), EINVAL);
    }
    FAILS(syscall(SYS_set_thread_area, UNMAPPED_ADDRESS), EFAULT);
    FAILS(syscall(SYS_set_thread_area, KERNEL_ADDRESS), EFAULT);
}

// A child of fork or of vfork gets copies of its parent's thread areas, to do with as it likes.
TEST(a_child_changes_only_its_own_thread_areas)
{
    const int first = 1, second = 2;
    const int entry = OK(set_area(segment_at(&first, ANY_ENTRY)));
    LOAD_SEGMENT("fs", SELECTOR(entry));
    const int thread_pointer = read_through_gs();

    for (int vforked = 0; vforked < 2; vforked++) {
        const pid_t child = vforked ? vfork() : fork();
        if (child == 0) {
            if (set_area(segment_at(&second, READ_SEGMENT("fs") >> 3)) < 0 ||
                read_through_fs() != second)
                _exit(1);
            // The C library's, without which it can make no more calls of its own.
            set_area(empty(READ_SEGMENT("gs") >> 3));
            __asm__ volatile("int $0x80" : : "a"(SYS_exit), "b"(0));
        }
        CHECK_EQ(finish(OK(child)), EXITED(0));
        CHECK_EQ(read_through_fs(), first);
        CHECK_EQ(read_through_gs(), thread_pointer);
    }
}

static volatile sig_atomic_t child_ended;

static void note_child_ended(int signum)
{
    (void)signum;
    child_ended = 1;
}

// The copies are other entries, which the child gives back as it ends: not when it is reaped.
ZOMEK_TEST(a_childs_copies_are_entries_of_its_own)
{
    FAILS(set_area(empty(ANY_ENTRY)), EINVAL);

    const int entry = OK(set_area(segment_at(NULL, ANY_ENTRY)));
    LOAD_SEGMENT("fs", SELECTOR(entry));

    int channel[2];
    OK(pipe(channel));
    sigset_t chld, old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    signal(SIGCHLD, note_child_ended);
    OK(sigprocmask(SIG_BLOCK, &chld, &old));

    const pid_t holder = SPAWN({
        const uint16_t selectors[] = {READ_SEGMENT("gs"), READ_SEGMENT("fs")};
        OK(write(channel[1], selectors, sizeof(selectors)));
        pause();
    });
    uint16_t copies[2];
    CHECK_EQ(read(channel[0], copies, sizeof(copies)), sizeof(copies));
    CHECK(copies[0] != READ_SEGMENT("gs") && copies[1] != SELECTOR(entry));
    FAILS(set_area(segment_at(NULL, copies[1] >> 3)), EINVAL);

    OK(set_area(empty(entry)));
    CHECK_EQ(set_area(segment_at(NULL, entry)), entry);

    OK(kill(holder, SIGKILL));
    while (!child_ended)
        sigsuspend(&old);
    CHECK_EQ(set_area(segment_at(NULL, copies[1] >> 3)), copies[1] >> 3);
    finish(holder);
}

// Each process of a chain holds an entry of its own while the table grows under it.
static void hold_entry_and_recurse(int depth)
{
    LOAD_SEGMENT("fs", SELECTOR(OK(set_area(segment_at(&depth, ANY_ENTRY)))));

    // The child lets go of its copy, to have a slot for an entry of its own.
    if (depth > 0)
        CHECK_EQ(finish(SPAWN(OK(set_area(empty(READ_SEGMENT("fs") >> 3)));
                              hold_entry_and_recurse(depth - 1))),
                 0);

    CHECK_EQ(read_through_fs(), depth);
}

// Not a TEST: the table never shrinks, so it has to grow before the harness counts free memory.
__attribute__((constructor)) static void many_processes_have_areas_of_their_own(void)
{
    CHECK_EQ(finish(SPAWN(hold_entry_and_recurse(40))), EXITED(0));
}

TEST(a_freed_segment_becomes_null)
{
    const int entry = OK(set_area(segment_at(NULL, ANY_ENTRY)));

    LOAD_SEGMENT("fs", SELECTOR(entry));
    OK(set_area(empty(entry)));
    CHECK_EQ(READ_SEGMENT("fs"), 0);
}

static struct user_desc absent(unsigned entry)
{
    struct user_desc desc = segment_at(NULL, entry);
    desc.seg_not_present = 1;
    return desc;
}

static void read_on_through_fs(int expected, bool sleeping)
{
    for (;;) {
        if (sleeping)
            nap();
        CHECK_EQ(read_through_fs(), expected);
    }
}

// The children, spinning or asleep, hold copies that the parent's change does not reach.
ZOMEK_TEST(a_segment_that_another_process_spoils_stays_good)
{
    const int value = 5;
    const int entry = OK(set_area(segment_at(&value, ANY_ENTRY)));
    LOAD_SEGMENT("fs", SELECTOR(entry));

    const pid_t readers[] = {SPAWN(read_on_through_fs(value, false)),
                             SPAWN(read_on_through_fs(value, true))};
    nap();

    OK(set_area(absent(entry)));
    CHECK_EQ(READ_SEGMENT("fs"), 0);
    nap();
    for (size_t i = 0; i < COUNT(readers); i++) {
        OK(kill(readers[i], SIGKILL));
        CHECK_EQ(finish(readers[i]), KILLED_BY(SIGKILL));
    }
    CHECK_EQ(finish(SPAWN(LOAD_SEGMENT("fs", SELECTOR(entry)))), KILLED_BY(SIGBUS));
}

// Each makes the call with a register that holds the very segment that `desc` spoils.

static void spoil_under_ss(struct user_desc desc)
{
    LOAD_SEGMENT("ss", SELECTOR(desc.entry_number));
    set_area(desc);
}

static void spoil_under_cs(struct user_desc desc)
{
    struct user_desc code = segment_at(NULL, desc.entry_number);
    code.contents = MODIFY_LDT_CONTENTS_CODE;
    OK(set_area(code));

    __asm__ volatile("push %0; push $1f; lret; 1:" : : "r"(SELECTOR(desc.entry_number)));
    set_area(desc);
}

static void spoil_under_ds(struct user_desc desc)
{
    LOAD_SEGMENT("ds", SELECTOR(desc.entry_number));
    LOAD_SEGMENT("es", SELECTOR(desc.entry_number));
    __asm__ volatile("int $0x80; mov %%ds, %%ebx; mov %%es, %%eax; or %%eax, %%ebx;"
                     "mov %2, %%eax; int $0x80"
                     :
                     : "a"(SYS_set_thread_area), "b"(&desc), "i"(SYS_exit)
                     : "memory");
}

static void expect_once(int signum)
{
    static int count;
    CHECK(++count == 1 && (signum == SIGSEGV || signum == SIGBUS));
}

ZOMEK_TEST(a_spoiled_code_or_stack_segment_raises_a_signal)
{
    static const struct {
        void (*spoil)(struct user_desc);
        struct user_desc (*with)(unsigned entry);
        int status;
    } cases[] = {
        {spoil_under_ss, absent, KILLED_BY(SIGBUS)},
        {spoil_under_ss, empty, KILLED_BY(SIGSEGV)},
        {spoil_under_cs, absent, KILLED_BY(SIGSEGV)},
        {spoil_under_ds, absent, EXITED(0)},
    };

    for (size_t i = 0; i < COUNT(cases); i++) {
        for (int handled = 0; handled < 2; handled++) {
            const int status = finish(SPAWN({
                signal(SIGSEGV, handled ? expect_once : SIG_DFL);
                signal(SIGBUS, handled ? expect_once : SIG_DFL);
                cases[i].spoil(cases[i].with(OK(set_area(segment_at(NULL, ANY_ENTRY)))));
            }));

            // A handler runs on the flat segments, and the program goes on with them.
            if (status != (handled ? EXITED(0) : cases[i].status))
                FAIL("case %zu, handled %d: status %#x", i, handled, status);
        }
    }
}

TEST(set_tid_address_gives_the_thread_id)
{
    CHECK_EQ(syscall(SYS_set_tid_address, NULL), getpid());
}

// Thread-locals, which the C library lays out from the program's image and reaches through GS.
static __thread int counter = 5;
static __thread char text[64] = "initial";
static __thread int zeroed[100];
static __thread _Alignas(64) char aligned[8] = "aligned";

#define SELF GUEST_PROGRAM("thread_area_test")
#define START_AFRESH "START_AFRESH=1"

static void check_initial_thread_locals(void)
{
    CHECK_EQ(counter, 5);
    CHECK_STR(text, "initial");
    for (size_t i = 0; i < COUNT(zeroed); i++)
        CHECK_EQ(zeroed[i], 0);
    CHECK_EQ((uintptr_t)aligned % 64, 0);
    CHECK_STR(aligned, "aligned");
}

static void check_written_thread_locals(void)
{
    CHECK_EQ(counter, -1);
    CHECK_EQ(strspn(text, "w"), sizeof(text) - 1);
    for (size_t i = 0; i < COUNT(zeroed); i++)
        CHECK_EQ(zeroed[i], i + 1);
    CHECK_STR(aligned, "written");
}

// Run again by execve with START_AFRESH, the suite only checks the thread-locals and ends.
__attribute__((constructor(101))) static void check_a_fresh_start_if_asked(void)
{
    if (getenv("START_AFRESH")) {
        check_initial_thread_locals();
        _exit(0);
    }
}

TEST(thread_locals_start_from_the_image_and_keep_to_their_own_memory)
{
    check_initial_thread_locals();

    counter = -1;
    memset(text, 'w', sizeof(text) - 1);
    for (size_t i = 0; i < COUNT(zeroed); i++)
        zeroed[i] = i + 1;
    strcpy(aligned, "written");

    // The C library's own data, which they would lie over if they were misplaced.
    FAILS(close(-1), EBADF);
    FILE *file = fopen("file", "w+");
    CHECK(file != NULL);
    CHECK(fprintf(file, "%d %s", counter, aligned) > 0);
    rewind(file);
    char line[16];
    CHECK(fgets(line, sizeof(line), file) != NULL);
    CHECK_STR(line, "-1 written");
    fclose(file);
    check_written_thread_locals();

    CHECK_EQ(finish(SPAWN(check_written_thread_locals(); counter = 7)), EXITED(0));
    CHECK_EQ(counter, -1);

    // Again afresh in a new image, started directly or as a script's interpreter.
    file = fopen("script", "w");
    CHECK(file != NULL);
    fputs("#!" SELF "\n", file);
    fclose(file);
    OK(chmod("script", 0755));

    const char *const paths[] = {SELF, "script"};
    for (size_t i = 0; i < COUNT(paths); i++)
        CHECK_EQ(
            finish(SPAWN(execle(paths[i], "thread_area_test", NULL, (char *[]){START_AFRESH, NULL}),
                         _exit(99))),
            EXITED(0));
}

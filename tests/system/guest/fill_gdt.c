// Takes thread areas, in as many processes as that needs, until the kernel has no more to give.

#include <asm/ldt.h>
#include <errno.h>
#include <fcntl.h>
#include <stdbool.h>
#include <sys/syscall.h>

#define LIBC_ENTRY 7
#define LAST_ENTRY 8191

// The C library cannot work without its own thread area, which this program gives up.
static long call(long number, long a, long b, long c)
{
    __asm__ volatile("int $0x80" : "+a"(number) : "b"(a), "c"(b), "d"(c) : "memory");
    return number;
}

static long set_area(struct user_desc desc)
{
    return call(SYS_set_thread_area, (long)&desc, 0, 0) ?: (long)desc.entry_number;
}

static long take_area(void)
{
    return set_area((struct user_desc){.entry_number = -1, .seg_32bit = 1});
}

static void give_up_area(long entry)
{
    set_area((struct user_desc){.entry_number = entry, .read_exec_only = 1, .seg_not_present = 1});
}

#define USER_DATA_SELECTOR 0x23
#define SELECTOR(entry) ((entry) << 3 | 3)
#define LOAD_SEGMENT(name, entry) \
    __asm__ volatile("mov %0, %%" name : : "r"((unsigned)SELECTOR(entry)) : "memory")

static long entry_in_es(void)
{
    unsigned selector;
    __asm__ volatile("mov %%es, %0" : "=r"(selector));
    return selector >> 3;
}

int main(void)
{
    const int console = open("/dev/console", O_WRONLY);
    give_up_area(LIBC_ENTRY);
    LOAD_SEGMENT("fs", take_area());
    LOAD_SEGMENT("gs", take_area());
    LOAD_SEGMENT("es", take_area());

    // A child holds copies of its parent's three areas, which FS, GS and ES then name.
    long error;
    while ((error = call(SYS_fork, 0, 0, 0)) == 0)
        continue;
    if (error > 0)
        call(SYS_pause, 0, 0, 0);

    // A fork that fails gives back the copies that it made.
    for (int i = 0; i < 100 && error == -ENOMEM; i++)
        error = call(SYS_fork, 0, 0, 0);

    // The table has all the entries that selectors can name if the last one can be had.
    give_up_area(entry_in_es());
    __asm__ volatile("mov %0, %%es" : : "r"(USER_DATA_SELECTOR));
    const struct user_desc last = {.entry_number = LAST_ENTRY, .seg_32bit = 1};
    const bool right = error == -ENOMEM && set_area(last) == LAST_ENTRY;
    return call(SYS_write, console, (long)(right ? "GDT: full\n" : "GDT: awry\n"), 10) < 0;
}

// Takes thread areas, in as many processes as that needs, until the kernel has no more to give.

#include <asm/ldt.h>
#include <errno.h>
#include <fcntl.h>
#include <stdbool.h>
#include <sys/syscall.h>

#define AREAS_PER_PROCESS 3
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

int main(void)
{
    const int console = open("/dev/console", O_WRONLY);
    long held[AREAS_PER_PROCESS] = {LIBC_ENTRY};
    long highest = 0;

    // Each process lets go of what it inherited, takes its own, and leaves the rest to a child.
    do {
        for (int i = 0; i < AREAS_PER_PROCESS; i++) {
            set_area((struct user_desc){
                .entry_number = held[i], .read_exec_only = 1, .seg_not_present = 1});
            held[i] = set_area((struct user_desc){.entry_number = -1, .seg_32bit = 1});

            if (held[i] < 0) {
                const bool right = highest == LAST_ENTRY && held[i] == -ESRCH;
                return call(SYS_write, console, (long)(right ? "GDT: full\n" : "GDT: awry\n"), 10) <
                       0;
            }
            highest = held[i];
        }
    } while (call(SYS_fork, 0, 0, 0) == 0);

    call(SYS_pause, 0, 0, 0);
}

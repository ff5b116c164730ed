// Grows its break up to 256 MB and writes to every page on the way, since firmware and boot loaders
// keep memory of their own at such addresses. Says how far it got.

#include <stdint.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

enum {
    PAGE = 4096,
    STEP = 4 << 20,
    END = 256 << 20,
};

static uintptr_t set_break(uintptr_t end)
{
    return syscall(SYS_brk, end);
}

int main(void)
{
    uintptr_t top = (set_break(0) + PAGE - 1) & -PAGE;
    set_break(top);

    while (top < END) {
        const uintptr_t wanted = top + STEP < END ? top + STEP : END;
        if (set_break(wanted) != wanted)
            break;
        for (; top < wanted; top += PAGE)
            *(volatile char *)top = 1;
    }

    printf("the break reaches %#lx\n", (unsigned long)top);
    return 0;
}

// The kernel's debugging printouts, which the system tests read: the framebuffer's shape, the names
// of the fcntl commands, the tracer's parameter layouts and the keyboard controller's state.

#include "support.h"

#include <zomek/kernel/fs/fcntl.h>
#include <zomek/kernel/fs/fd_table.h>
#include <zomek/modules/acpi.h>
#include <zomek/modules/fb.h>
#include <zomek/modules/kb8042.h>
#include <zomek/modules/tracing.h>

SELF_TEST(debug_dumps, se_manual)
{
    printk("fb: %u x %u, %u bits per pixel\n", fb_get_width(), fb_get_height(), fb_get_bpp());

    static constexpr int commands[] = {F_DUPFD,   F_GETFD,   F_SETFD,    F_GETFL,         F_SETFL,
                                       F_GETLK64, F_SETLK64, F_SETLKW64, F_DUPFD_CLOEXEC, 3000};
    for (int cmd : commands)
        debug_print_fcntl_command(cmd);

    debug_tracing_dump_syscalls_fmt();

    u8 ctr, cto;
    ASSERT(i8042_read_regs(&ctr, &cto));
    printk("KB: configuration %#x, output port %#x, in the firmware's tables: %d\n", ctr, cto,
           acpi_is_8042_present());
    se_end();
}

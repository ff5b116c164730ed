// The names of the fcntl commands, for debugging. No system call prints them.

#include <zomek/kernel/fs/fcntl.h>
#include <zomek/kernel/fs/fd_table.h>
#include <zomek/kernel/printk.h>

void debug_print_fcntl_command(int cmd)
{
    static constexpr struct {
        int cmd;
        const char *name;
    } commands[] = {
        {F_DUPFD, "F_DUPFD"},     {F_DUPFD_CLOEXEC, "F_DUPFD_CLOEXEC"},
        {F_GETFD, "F_GETFD"},     {F_SETFD, "F_SETFD"},
        {F_GETFL, "F_GETFL"},     {F_SETFL, "F_SETFL"},
        {F_GETLK64, "F_GETLK"},   {F_SETLK64, "F_SETLK"},
        {F_SETLKW64, "F_SETLKW"},
    };

    for (const auto &known : commands)
        if (known.cmd == cmd)
            return printk("fcntl: %s\n", known.name);
    printk("fcntl: unknown command\n");
}

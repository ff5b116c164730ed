// The way from the shell to the kernel's debug tools. init links this program under their names.

#include <errno.h>
#include <libgen.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "zomek_cmd.h"

static const struct {
    const char *name;
    enum zomek_cmd cmd;
    const char *argument; // null for a tool that takes none
} tools[] = {
    {"dp", ZOMEK_CMD_DEBUG_PANEL, NULL},
    {"tracer", ZOMEK_CMD_TRACING_TOOL, NULL},
    {"ps", ZOMEK_CMD_PS_TOOL, NULL},
    {"selftest", ZOMEK_CMD_RUN_SELFTEST, "NAME"},
};

int main(int argc, char **argv)
{
    const char *name = basename(argv[0]);

    for (size_t i = 0; i < sizeof(tools) / sizeof(tools[0]); i++) {
        const char *argument = tools[i].argument;
        if (strcmp(name, tools[i].name))
            continue;

        if (argc != (argument ? 2 : 1)) {
            fprintf(stderr, "usage: %s %s\n", name, argument ? argument : "");
            return 2;
        }
        if (syscall(SYS_zomek_cmd, tools[i].cmd, argv[1]) == 0)
            return 0;

        if (argument && errno == EINVAL)
            fprintf(stderr, "%s: no test is called %s; \"selftest list\" names them\n", name,
                    argv[1]);
        else
            perror(name);
        return 1;
    }

    fputs("Run this program as dp, tracer, ps or selftest.\n", stderr);
    return 2;
}

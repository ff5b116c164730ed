// Prints the kernel's .gcda files whose names hold the argument: the name, then the bytes in hex.

#include "zomek_cmd.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Goes through the file indices, asks for each name and size, and fetches the contents of matching
// files into a buffer of that size. Two calls that must fail come before each fetch, and exit
// statuses 1 to 4 tell which step went wrong.
int main(int argc, char **argv)
{
    const long count = syscall(SYS_zomek_cmd, ZOMEK_CMD_GCOV_GET_NUM_FILES);

    for (long i = 0; i < count; i++) {
        char name[512];
        unsigned size;
        if (syscall(SYS_zomek_cmd, ZOMEK_CMD_GCOV_FILE_INFO, i, name, sizeof(name), &size))
            return 1;
        if (argc > 1 && !strstr(name, argv[1]))
            continue;

        // Leaves no room for the NUL: a name of 10 characters needs 11 bytes.
        if (!syscall(SYS_zomek_cmd, ZOMEK_CMD_GCOV_FILE_INFO, i, name, strlen(name), NULL) ||
            errno != ENOBUFS)
            return 2;
        // Only the last byte lies at 0xC0000000: with a size of 16 the buffer starts at
        // 0xBFFFFFF1.
        if (!syscall(SYS_zomek_cmd, ZOMEK_CMD_GCOV_GET_FILE, i, 0xC0000000 - size + 1) ||
            errno != EFAULT)
            return 3;

        unsigned char *bytes = malloc(size);
        if (syscall(SYS_zomek_cmd, ZOMEK_CMD_GCOV_GET_FILE, i, bytes))
            return 4;

        printf("%s ", name);
        for (unsigned at = 0; at < size; at++)
            printf("%02x", bytes[at]);
        putchar('\n');
        free(bytes);
    }
    return 0;
}

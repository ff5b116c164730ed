// Prints what a program finds when it starts: "[arguments]...{variables}...". Exits with 0 if its
// stack has the alignment and the auxiliary entry that start-up code relies on.

#include <stdint.h>
#include <stdio.h>
#include <sys/auxv.h>

int main(int argc, char **argv, char **envp)
{
    for (int i = 0; i < argc; i++)
        printf("[%s]", argv[i]);
    for (; *envp; envp++)
        printf("{%s}", *envp);

    const uintptr_t first_stack_pointer = (uintptr_t)(argv - 1);
    return first_stack_pointer % 16 != 0 || getauxval(AT_PAGESZ) != 4096;
}

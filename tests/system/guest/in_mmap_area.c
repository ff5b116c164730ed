// Linked to lie where the first mapping would go. Exits with 0 if both kinds are refused.

#include <fcntl.h>
#include <stddef.h>
#include <sys/mman.h>

int main(void)
{
    const int empty = open("empty", O_CREAT | O_RDWR, 0644);

    return empty < 0 || mmap(NULL, 1, PROT_READ, MAP_SHARED, empty, 0) != MAP_FAILED ||
           mmap(NULL, 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED;
}

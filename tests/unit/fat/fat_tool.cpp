// Rearranges a FAT image with the kernel's own code, for other tools to judge the result.
//
//     fat_tool compact|align IMAGE

#include <zomek/common/fat32_base.h>

#include <err.h>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

constexpr u32 PAGE = 4096;

int main(int argc, char **argv)
{
    if (argc != 3)
        errx(2, "usage: fat_tool compact|align IMAGE");

    const bool align = std::string_view(argv[1]) == "align";
    const int fd = open(argv[2], O_RDWR);
    const size_t size = lseek(fd, 0, SEEK_END);
    const size_t capacity = size + (align ? 2 * PAGE : 0);

    void *start = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (start == MAP_FAILED || ftruncate(fd, capacity) != 0)
        err(1, "%s", argv[2]);

    fat_image img;
    if (const char *flaw = fat_image_init(&img, start, size))
        errx(1, "%s", flaw);
    if (align ? !fat_align_first_data_sector(&img, PAGE, capacity) : fat_compact_clusters(img) != 0)
        errx(1, "cannot %s the image", argv[1]);
}

// Takes the screen from the console, fills it with a gradient, and waits to be killed.

#include <fcntl.h>
#include <linux/fb.h>
#include <linux/kd.h>
#include <stdint.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

int main(void)
{
    const int fd = open("/dev/fb0", O_RDWR);
    struct fb_var_screeninfo screen;
    if (ioctl(fd, FBIOGET_VSCREENINFO, &screen) || ioctl(STDIN_FILENO, KDSETMODE, KD_GRAPHICS))
        return 1;

    // A program that gives up its only mapping keeps the screen.
    const size_t size = screen.xres * screen.yres * sizeof(uint32_t);
    if (munmap(mmap(NULL, size, PROT_READ, MAP_SHARED, fd, 0), size))
        return 1;
    uint32_t *pixel = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);

    for (uint32_t y = 0; y < screen.yres; y++)
        for (uint32_t x = 0; x < screen.xres; x++)
            *pixel++ = x / 4 << screen.red.offset | y / 4 << screen.green.offset;

    // Neither output nor the end of another process with a mapping may bring the console back.
    if (fork() == 0)
        return 0;
    wait(NULL);
    write(STDOUT_FILENO, "painted\n", 8);

    pixel[-1] = 0xFFFFFF;
    pause();
}

// Copies what is typed at the console, untouched, to the first serial port in hexadecimal.
// With an argument the keyboard is in medium-raw mode.

#include <fcntl.h>
#include <linux/kd.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    const int console = open("/dev/console", O_RDWR);
    const int serial = open("/dev/ttyS0", O_WRONLY);

    struct termios tio;
    tcgetattr(console, &tio);
    cfmakeraw(&tio);
    tcsetattr(console, TCSANOW, &tio);
    ioctl(console, KDSKBMODE, argc > 1 ? K_MEDIUMRAW : K_XLATE);

    dprintf(serial, "%s is ready\n", argv[0]);
    for (unsigned char c; read(console, &c, 1) == 1;)
        dprintf(serial, "%02x", c);
    return 1;
}

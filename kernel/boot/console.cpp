// The choice of the first terminal.

#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/boot.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/term.h>
#include <zomek/modules/acpi.h>
#include <zomek/modules/console.h>
#include <zomek/modules/fb.h>
#include <zomek/modules/serial.h>

// Chooses between serial and video output, then for video among framebuffer, text mode and a null
// terminal, and finally flushes the messages held so far. If the module for the chosen kind is
// absent, the choice is reversed before the panic.
static void init_video_console()
{
    // A panic may come before the boot record has been read, and the framebuffer settings come
    // from that record.
    if (in_panic())
        read_multiboot_info();

    if (__use_framebuffer)
        init_fb_console();
    else if (get_acpi_init_status() > ais_not_started && acpi_is_vga_text_mode_avail() == 0)
        init_first_term_null();
    else
        init_textmode_console();
}

void init_console()
{
    printk("*** Init the kernel console\n");

    // With neither module, a panic message would have nowhere to appear.
    if (!video_term_intf && !serial_term_intf)
        halt_forever();

    // The panic comes back here, and must then choose the kind that exists.
    if (kopt_sercon && !serial_term_intf) {
        kopt_sercon = false;
        panic("Unable to init the serial console without the serial module!");
    }
    if (!kopt_sercon && !video_term_intf) {
        kopt_sercon = true;
        panic("Unable to init the video console without the console module!");
    }

    if (kopt_sercon)
        init_first_serial_term(COM1);
    else
        init_video_console();

    printk_flush_ringbuf();
}

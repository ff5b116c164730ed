// Making the ttys at start-up, finding them, and writing to them.

#include "tty_int.h"

#include <zomek/common/scope_exit.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/module.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/snprintk.h>
#include <zomek/kernel/task.h>
#include <zomek/modules/console.h>
#include <zomek/modules/serial.h>

tty *ttys[128];
tty *__curr_tty;

// Every video terminal has the screen and the size of the first.
static term_params first_term_i;

tty *get_serial_tty(int n)
{
    ASSERT(n >= 0 && n < int(ARRAY_SIZE(com_ports)));
    return ttys[TTY_SERIAL_MINOR_BASE + n];
}

tty *get_console_tty()
{
    return kopt_sercon ? get_serial_tty(0) : ttys[1];
}

tty *get_curr_process_tty()
{
    return get_curr_proc()->proc_tty;
}

int set_curr_tty(tty *t)
{
    preempt_guard no_preempt;
    if (__curr_tty->kd_gfx_mode)
        return -1;

    __curr_tty = t;
    if (t->tparams.type == term_type_video)
        set_curr_video_term(t->term);
    return 0;
}

// No lock: the terminal puts the writes in order.
ssize_t tty_write_int(tty *t, const char *buf, size_t len)
{
    len = min<size_t>(len, TERM_MAX_WRITE);
    t->tintf->write(t->term, buf, len, t->curr_color);
    return len;
}

void tty_write_on_all_ttys(const char *buf, size_t len)
{
    // With a serial console the ttys share one terminal, which should say it only once.
    const term *previous = nullptr;

    for (tty *t : ttys) {
        if (t && t->term != previous) {
            tty_write_int(t, buf, len);
            previous = t->term;
        }
    }
}

static bool attach_terminal(tty *t)
{
    if (t->minor == 1 || kopt_sercon) {
        t->tintf = __curr_term_intf;
        t->term = __curr_term;
        return true;
    }

    const term_interface *intf = tty_is_serial(t) ? serial_term_intf : video_term_intf;
    term *fresh = intf->alloc();
    if (!fresh)
        panic("TTY: no enough memory a new term instance");

    const int rc = tty_is_serial(t)
                       ? intf->serial_term_init(fresh, t->serial_port_fwd)
                       : intf->video_term_init(fresh, first_term_i.vi, first_term_i.rows,
                                               first_term_i.cols, TERM_DEFAULT_SCROLLBACK);
    if (rc < 0) {
        intf->free(fresh);
        return false;
    }

    t->tintf = intf;
    t->term = fresh;
    return true;
}

static void tty_full_destroy(tty *t)
{
    if (t->term && t->term != t->tintf->get_first_term()) {
        t->tintf->dispose(t->term);
        t->tintf->free(t->term);
    }
    free_console_data(t->console_data);
    kfree_array(t->ctrl_handlers, 256);
    kfree_array(t->input_buf, TTY_INPUT_BUF_SIZE);
    kfree_obj(t);
}

static tty *allocate_and_init_tty(u16 minor, u16 serial_port)
{
    auto *t = kzalloc_obj<tty>();
    if (!t)
        return nullptr;
    scope_exit undo{[&] { tty_full_destroy(t); }};

    t->minor = minor;
    t->serial_port_fwd = serial_port;
    t->curr_color = DEFAULT_COLOR;

    t->input_buf = kalloc_array<u8>(TTY_INPUT_BUF_SIZE);
    t->ctrl_handlers = kalloc_array<const tty_ctrl_handler *>(256);
    if (!t->input_buf || !t->ctrl_handlers)
        return nullptr;

    if (!tty_is_serial(t) && !(t->console_data = alloc_console_data()))
        return nullptr;
    if (!attach_terminal(t))
        return nullptr;

    t->tintf->get_params(t->term, &t->tparams);
    tty_input_init(t);
    reset_console_data(t);
    tty_reset_termios(t);

    undo.cancel();
    return t;
}

static int internal_init_tty(u16 minor, u16 serial_port)
{
    ASSERT(minor < ARRAY_SIZE(ttys));
    ASSERT(!ttys[minor]);

    tty *t = allocate_and_init_tty(minor, serial_port);
    if (!t)
        return -ENOMEM;

    if (tty_is_serial(t))
        snprintk(t->dev_filename, sizeof(t->dev_filename), "ttyS%d", minor - TTY_SERIAL_MINOR_BASE);
    else
        snprintk(t->dev_filename, sizeof(t->dev_filename), "tty%d", minor);

    if (tty_create_file(t) < 0) {
        tty_full_destroy(t);
        return -ENOMEM;
    }

    // Last, because from here on kernel messages to a shared terminal go through this tty's filter.
    tty_reset_filter_ctx(t);
    ttys[minor] = t;
    return 0;
}

static void init_video_ttys()
{
    for (int minor = 1; minor <= kopt_ttys; minor++) {
        if (internal_init_tty(minor, 0) == 0)
            continue;
        if (minor == 1)
            panic("No enough memory for any TTY device");

        printk("WARNING: no enough memory for creating /dev/tty%d\n", minor);
        kopt_ttys = minor - 1;
    }
}

static void init_serial_ttys()
{
    for (int i = 0; i < int(ARRAY_SIZE(com_ports)); i++) {
        if (internal_init_tty(TTY_SERIAL_MINOR_BASE + i, com_ports[i]) < 0) {
            printk("WARNING: no enough memory for creating /dev/ttyS%d\n", i);
            return;
        }
    }
}

static void init_tty()
{
    process_term_read_info(&first_term_i);
    init_tty_driver();

    if (!kopt_sercon && video_term_intf)
        init_video_ttys();
    if (serial_term_intf)
        init_serial_ttys();

    tty *console = get_console_tty();
    if (!console)
        panic("No enough memory for any TTY device");

    // The first program inherits the console from the kernel's process, and will be group 1.
    console->fg_pgid = 1;
    process_set_tty(get_curr_proc(), console);
    __curr_tty = console;

    if (!kopt_sercon) {
        preempt_guard no_preempt;
        register_keypress_handler(&tty_keypress_handler_elem);
    }
    init_ttyaux();
}

static const module tty_module = {.name = "tty", .priority = 200, .init = init_tty};
REGISTER_MODULE(tty_module)

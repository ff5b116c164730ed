// The serial terminal: text goes to a UART as it is, and the far end does the rest.

#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/term_aux.h>
#include <zomek/modules/serial.h>

struct sterm : term {
    u16 port;
    term_rb_data rb_data;
};

static sterm first_instance;

static sterm *as_sterm(term *t)
{
    return static_cast<sterm *>(t);
}

// The only action there is.
static void sterm_action_write(term *t, const term_action &a)
{
    const u16 port = as_sterm(t)->port;

    for (u32 i = 0; i < a.len; i++) {
        if (a.buf[i] == '\n')
            serial_write(port, '\r');
        serial_write(port, a.buf[i]);
    }
}

static void sterm_write(term *t, const char *buf, u32 len, u8 color)
{
    const term_action a = make_term_write(term_action_write, buf, len, color);
    term_execute_or_enqueue_action(t, &as_sterm(t)->rb_data, a, sterm_action_write);
}

// The far end's size cannot be known, so this is the customary one.
static void sterm_get_params(term *, term_params *out)
{
    *out = {.rows = 25, .cols = 80, .type = term_type_serial};
}

template <typename... Args>
static void sterm_ignored(term *, Args...)
{
}

static int sterm_init(term *t, u16 port)
{
    as_sterm(t)->port = port;
    init_term_rb_data(&as_sterm(t)->rb_data);
    t->initialized = true;
    return 0;
}

static void dispose_sterm(term *t)
{
    ASSERT(t != &first_instance);
    dispose_term_rb_data(&as_sterm(t)->rb_data);
}

static void free_sterm_struct(term *t)
{
    ASSERT(t != &first_instance);
    kfree_obj(as_sterm(t));
}

static constinit const term_interface intf = {
    .get_type = [] { return term_type_serial; },
    .is_initialized = [](term *t) { return t->initialized; },
    .get_params = sterm_get_params,
    .write = sterm_write,
    .scroll_up = sterm_ignored,
    .scroll_down = sterm_ignored,
    .set_col_offset = sterm_ignored,
    .pause_output = sterm_ignored,
    .restart_output = sterm_ignored,
    .set_filter = sterm_ignored,
    .get_first_term = []() -> term * { return &first_instance; },
    .serial_term_init = sterm_init,
    .alloc = []() -> term * { return kzalloc_obj<sterm>(); },
    .free = free_sterm_struct,
    .dispose = dispose_sterm,
};

[[gnu::constructor]] static void register_term()
{
    register_term_intf(&intf);
}

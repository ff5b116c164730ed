// The two kinds of terminal, and which terminal is the current one.

#include <zomek/kernel/term.h>

#include <zomek/kernel/preempt.h>
#include <zomek/kernel/tty.h>

const term_interface *video_term_intf;
const term_interface *serial_term_intf;
const term_interface *__curr_term_intf;
term *__curr_term;

void register_term_intf(const term_interface *intf)
{
    switch (intf->get_type()) {
    case term_type_video:
        ASSERT(video_term_intf == NULL);
        video_term_intf = intf;
        return;
    case term_type_serial:
        ASSERT(serial_term_intf == NULL);
        serial_term_intf = intf;
        return;
    }
    NOT_REACHED();
}

static term *select_first_term(const term_interface *intf)
{
    ASSERT(!term_is_initialized());
    __curr_term = intf->get_first_term();
    __curr_term_intf = intf;
    return __curr_term;
}

void init_first_video_term(const video_interface *vi, u16 rows, u16 cols, int extra_rows)
{
    term *t = select_first_term(video_term_intf);
    video_term_intf->video_term_init(t, vi, rows, cols, extra_rows);
}

void init_first_term_null()
{
    init_first_video_term(nullptr, 0, 0, 0);
}

void init_first_serial_term(u16 uart_port)
{
    term *t = select_first_term(serial_term_intf);
    serial_term_intf->serial_term_init(t, uart_port);
}

// Being off the screen counts as one pause, on top of any that the terminal's users asked for.
void set_curr_video_term(term *t)
{
    ASSERT(!is_preemption_enabled());
    ASSERT(__curr_term_intf != NULL);
    ASSERT(__curr_term_intf->get_type() == term_type_video);

    __curr_term_intf->pause_output(__curr_term);
    __curr_term = t;
    __curr_term_intf->restart_output(t);
}

void process_term_read_info(term_params *out)
{
    ASSERT(__curr_term_intf);

    if (const tty *t = get_curr_process_tty())
        *out = t->tparams;
    else
        __curr_term_intf->get_params(__curr_term, out);
}

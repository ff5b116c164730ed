// The line discipline: what becomes of a character that arrives at a tty, and how it is echoed.

#include "tty_int.h"

#include <zomek/common/string.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/process_ids.h>
#include <zomek/kernel/signal.h>

constexpr u8 ASCII_DEL = 0x7f;

// How often a writer that waits for room looks again, as emptying the queue wakes nobody.
constexpr u32 ROOM_RETRY_TICKS = 10;

// The output filter does the erasing when it meets one of these.
static bool is_echoed_as_erasure(const termios &tio, u8 c)
{
    if ((tio.c_lflag & ECHOK) && is_control_char(tio, VKILL, c))
        return true;
    return (tio.c_lflag & ECHOE) &&
           (is_control_char(tio, VERASE, c) || is_control_char(tio, VWERASE, c));
}

static bool is_echoed_with_caret(const termios &tio, u8 c)
{
    if (!(tio.c_lflag & ECHOCTL) || (c >= ' ' && c != ASCII_DEL))
        return false;
    if ((tio.c_lflag & ICANON) && is_echoed_as_erasure(tio, c))
        return false;
    return c != '\t' && c != '\n' && !is_control_char(tio, VSTART, c) &&
           !is_control_char(tio, VSTOP, c);
}

void tty_keypress_echo(tty *t, u8 c)
{
    const termios &tio = t->c_term;
    if (tty_is_serial(t) || t->kd_gfx_mode)
        return;

    const bool forced = c == '\n' && (tio.c_lflag & ECHONL);
    const bool is_eof = tty_is_canonical(t) && is_control_char(tio, VEOF, c);
    if (!forced && (!(tio.c_lflag & ECHO) || is_eof))
        return;

    if (is_echoed_with_caret(tio, c)) {
        const char shown[] = {'^', char(c ^ 0x40)};
        tty_write_int(t, shown, sizeof(shown));
    } else {
        const char shown = c;
        tty_write_int(t, &shown, 1);
    }
}

// What a character of termios::c_cc does.
struct tty_ctrl_handler {
    termios_cc slot;
    u32 iflags; // it is special while any of these flags is set
    u32 lflags;
    bool echo;
    int signal;              // drops the pending input and goes to the foreground group
    const char *unsupported; // the name to apologise for
    bool ends_line;
};

// Where two slots hold the same character, the later row counts.
static constexpr tty_ctrl_handler ctrl_handler_rows[] = {
    {.slot = VSTOP, .iflags = IXON},
    {.slot = VSTART, .iflags = IXON},
    {.slot = VINTR, .lflags = ISIG, .echo = true, .signal = SIGINT},
    {.slot = VSUSP, .lflags = ISIG, .echo = true, .unsupported = "SUSP"},
    {.slot = VQUIT, .lflags = ISIG, .echo = true, .signal = SIGQUIT},
    {.slot = VEOF, .lflags = ICANON, .ends_line = true},
    {.slot = VEOL, .lflags = ICANON, .ends_line = true},
    {.slot = VEOL2, .lflags = ICANON, .ends_line = true},
    {.slot = VREPRINT, .lflags = ICANON | IEXTEN, .echo = true, .unsupported = "REPRINT"},
    {.slot = VDISCARD},
    {.slot = VLNEXT, .lflags = IEXTEN, .unsupported = "LNEXT"},
};

void tty_update_ctrl_handlers(tty *t)
{
    bzero(t->ctrl_handlers, 256 * sizeof(*t->ctrl_handlers));
    for (const tty_ctrl_handler &row : ctrl_handler_rows)
        if (const u8 c = t->c_term.c_cc[row.slot])
            t->ctrl_handlers[c] = &row;
}

static const tty_ctrl_handler *find_ctrl_handler(const tty *t, u8 c)
{
    const tty_ctrl_handler *h = t->ctrl_handlers[c];
    const bool active = h && ((t->c_term.c_iflag & h->iflags) || (t->c_term.c_lflag & h->lflags));
    return active ? h : nullptr;
}

static void run_ctrl_handler(tty *t, const tty_ctrl_handler &h, u8 c)
{
    if (h.echo)
        tty_keypress_echo(t, c);

    if (h.unsupported && !tty_is_serial(t))
        printk("%s not supported yet\n", h.unsupported);

    if (h.signal) {
        tty_inbuf_reset(t);
        if (t->fg_pgid)
            send_signal_to_group(t->fg_pgid, h.signal);
    }
}

// False, with nothing changed, if the character needs room in the queue and there is none.
static bool process_input_char(tty *t, u8 c)
{
    const termios &tio = t->c_term;

    if (c == '\r' && (tio.c_iflag & IGNCR))
        return true;
    if (c == '\r' && (tio.c_iflag & ICRNL))
        c = '\n';
    else if (c == '\n' && (tio.c_iflag & INLCR))
        c = '\r';

    if (const tty_ctrl_handler *h = find_ctrl_handler(t, c)) {
        if (h->ends_line)
            return tty_inbuf_write_elem(t, c);
        run_ctrl_handler(t, *h, c);
        return true;
    }

    if (tty_is_canonical(t) && is_control_char(tio, VERASE, c)) {
        if (tty_inbuf_drop_last_written_elem(t))
            tty_keypress_echo(t, c);
        return true;
    }
    return tty_inbuf_write_elem(t, c);
}

void tty_send_keyevent(tty *t, key_event ke, bool block)
{
    ASSERT(in_panic() || !block || is_preemption_enabled());

    // During a panic the caller is an interrupt handler, and no reader would run while it waited.
    preempt_guard no_preempt;
    while (!process_input_char(t, ke.print_char) && block && !in_panic())
        kcond_wait(&t->output_cond, no_preempt, ROOM_RETRY_TICKS);
}

void tty_send_reply(tty *t, const char *reply)
{
    preempt_guard no_preempt;
    if (strlen(reply) > TTY_INPUT_BUF_SIZE - ringbuf_get_elems(&t->input_rb))
        return;

    for (; *reply; reply++)
        process_input_char(t, *reply);
}

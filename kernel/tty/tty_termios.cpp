// A tty's modes: its termios, the keyboard's medium-raw mode, and graphics mode.

#include "tty_int.h"

#include <zomek/modules/console.h>

#include <utility>

static constexpr u8 ctrl(char key)
{
    return key ^ 0x40;
}

static constexpr termios default_termios = [] {
    termios tio = {
        .c_iflag = ICRNL | IXON,
        .c_oflag = OPOST | ONLCR,
        .c_cflag = B38400 | CS8 | CREAD,
        .c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN,
    };
    tio.c_cc[VINTR] = ctrl('C');
    tio.c_cc[VQUIT] = ctrl('\\');
    tio.c_cc[VERASE] = ctrl('?');
    tio.c_cc[VKILL] = ctrl('U');
    tio.c_cc[VEOF] = ctrl('D');
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VSTART] = ctrl('Q');
    tio.c_cc[VSTOP] = ctrl('S');
    tio.c_cc[VSUSP] = ctrl('Z');
    tio.c_cc[VREPRINT] = ctrl('R');
    tio.c_cc[VDISCARD] = ctrl('O');
    tio.c_cc[VWERASE] = ctrl('W');
    tio.c_cc[VLNEXT] = ctrl('V');
    return tio;
}();

// The only writer of c_term, so that what is derived from it is never stale.
void tty_set_termios(tty *t, const termios &tio)
{
    preempt_guard no_preempt;
    t->c_term = tio;
    tty_inbuf_recount_delims(t);
    tty_update_ctrl_handlers(t);
    tty_update_default_state_tables(t);

    // What is queued may be enough for a reader under the new rules.
    if (!tty_inbuf_is_empty(t))
        kcond_signal_all(&t->input_cond);
}

void tty_reset_termios(tty *t)
{
    preempt_guard no_preempt;
    t->mediumraw_mode = false;
    tty_set_termios(t, default_termios);
}

void tty_set_raw_mode(tty *t)
{
    termios raw = default_termios;
    raw.c_iflag = raw.c_oflag = raw.c_lflag = 0;

    preempt_guard no_preempt;
    t->mediumraw_mode = false;
    tty_set_termios(t, raw);
}

void tty_set_medium_raw_mode(tty *t, bool enabled)
{
    if (!t)
        return;

    preempt_guard no_preempt;
    if (enabled)
        tty_set_raw_mode(t);
    else
        tty_reset_termios(t);
    t->mediumraw_mode = enabled;
}

// Graphics mode holds exactly one pause of the terminal, however often it is asked for.
void tty_set_kd_graphics_mode(tty *t)
{
    preempt_guard no_preempt;
    if (!std::exchange(t->kd_gfx_mode, true))
        t->tintf->pause_output(t->term);
}

void tty_restore_kd_text_mode(tty *t)
{
    preempt_guard no_preempt;
    if (t && std::exchange(t->kd_gfx_mode, false))
        t->tintf->restart_output(t->term);
}

// The report must be legible whatever a program was in the middle of.
void tty_setup_for_panic(tty *t)
{
    tty_restore_kd_text_mode(t);
    tty_reset_termios(t);
    reset_console_data(t);
    tty_reset_filter_ctx(t);
}

// A tty's input queue: a ring of bytes, and the count of those among them that end a line.
// Which bytes do depends on the tty's settings, so a change of those needs a recount.

#include "tty_int.h"

void tty_input_init(tty *t)
{
    kcond_init(&t->input_cond);
    kcond_init(&t->output_cond);
    ringbuf_init(&t->input_rb, TTY_INPUT_BUF_SIZE, 1, t->input_buf);
}

bool tty_is_line_delim_char(const tty *t, u8 c)
{
    return c == '\n' || is_control_char(t->c_term, VEOF, c) ||
           is_control_char(t->c_term, VEOL, c) || is_control_char(t->c_term, VEOL2, c);
}

// Stores and echoes a byte; false if there is no room for it.
bool tty_inbuf_write_elem(tty *t, u8 c)
{
    if (!ringbuf_write_elem1(&t->input_rb, c))
        return false;

    const bool ends_line = tty_is_line_delim_char(t, c);
    t->end_line_delim_count += ends_line;

    // A line longer than the ring can be finished only if a reader takes its beginning.
    if (ends_line || !tty_is_canonical(t) || ringbuf_is_full(&t->input_rb))
        kcond_signal_all(&t->input_cond);

    tty_keypress_echo(t, c);
    return true;
}

u8 tty_inbuf_read_elem(tty *t)
{
    ASSERT(!tty_inbuf_is_empty(t));

    u8 c;
    ringbuf_read_elem1(&t->input_rb, &c);
    if (tty_is_line_delim_char(t, c)) {
        ASSERT(t->end_line_delim_count > 0);
        t->end_line_delim_count--;
    }
    return c;
}

// False if there is nothing to take back: a finished line stays as it is.
bool tty_inbuf_drop_last_written_elem(tty *t)
{
    u8 c;
    if (!ringbuf_unwrite_elem(&t->input_rb, &c))
        return false;
    if (!tty_is_line_delim_char(t, c))
        return true;

    ringbuf_write_elem1(&t->input_rb, c);
    return false;
}

void tty_inbuf_recount_delims(tty *t)
{
    t->end_line_delim_count = 0;
    for (u32 left = ringbuf_get_elems(&t->input_rb); left > 0; left--) {
        u8 c;
        ringbuf_read_elem1(&t->input_rb, &c);
        ringbuf_write_elem1(&t->input_rb, c);
        t->end_line_delim_count += tty_is_line_delim_char(t, c);
    }
}

void tty_inbuf_reset(tty *t)
{
    preempt_guard no_preempt;
    ringbuf_reset(&t->input_rb);
    t->end_line_delim_count = 0;
}

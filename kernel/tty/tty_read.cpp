// Reading from a tty. Input moves from the tty's queue to the open file's own buffer one unit at
// a time (a line in canonical mode, else VMIN bytes), and from there to the reader.

#include "tty_int.h"

#include <zomek/common/string.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/task.h>

static u32 bytes_held(const tty_handle_extra *eh)
{
    return eh->read_buf_used - eh->read_pos;
}

static ssize_t tty_flush_read_buf(tty_handle_extra *eh, char *buf, size_t size)
{
    const u32 len = min<u32>(size, bytes_held(eh));
    memcpy(buf, eh->read_buf + eh->read_pos, len);
    eh->read_pos += len;

    eh->read_allowed_to_return = bytes_held(eh) > 0;
    if (!eh->read_allowed_to_return)
        eh->read_pos = eh->read_buf_used = 0;
    return len;
}

// An unfinished line stays in the queue, where it can be edited, for as long as it fits.
static bool has_line_to_take(const tty *t)
{
    return t->end_line_delim_count > 0 || ringbuf_is_full(&t->input_rb);
}

// This and the next return whether a read of `size` bytes can now return.
static bool take_line(tty *t, tty_handle_extra *eh, bool nonblock, size_t size)
{
    if (!has_line_to_take(t))
        return false;

    while (!tty_inbuf_is_empty(t) && eh->read_buf_used < TTY_READ_BUF_SIZE) {
        const u8 c = tty_inbuf_read_elem(t);
        if (!is_control_char(t->c_term, VEOF, c))
            eh->read_buf[eh->read_buf_used++] = c;
        if (tty_is_line_delim_char(t, c))
            return true;
    }
    return eh->read_buf_used >= (nonblock ? TTY_READ_BUF_SIZE : size);
}

static bool take_bytes(tty *t, tty_handle_extra *eh, bool nonblock, size_t size)
{
    const u32 vmin = t->c_term.c_cc[VMIN];
    while (!tty_inbuf_is_empty(t) && eh->read_buf_used < (vmin ? vmin : size))
        eh->read_buf[eh->read_buf_used++] = tty_inbuf_read_elem(t);

    if (vmin == 0 && t->c_term.c_cc[VTIME] == 0)
        return true;
    return eh->read_buf_used >= (nonblock ? 1 : clamp<u32>(vmin, 1, size));
}

// During a panic the input comes in interrupt handlers instead of workers, which disabling
// preemption does not keep out of the queue.
static bool take_input(tty *t, tty_handle_extra *eh, bool nonblock, size_t size)
{
    const auto take = tty_is_canonical(t) ? take_line : take_bytes;
    if (!in_panic())
        return take(t, eh, nonblock, size);

    irq_guard no_irqs;
    return take(t, eh, nonblock, size);
}

static bool is_background_reader(const tty *t)
{
    if (tty_is_serial(t) || in_panic())
        return false;

    const process *pi = get_curr_proc();
    return (pi->proc_tty && pi->proc_tty != t) || pi->pgid != t->fg_pgid;
}

// The start of a line is of no use to a non-blocking reader, who will be back for all of it.
static bool has_leftovers(const tty *t, const tty_handle_extra *eh, bool nonblock)
{
    return bytes_held(eh) > 0 && (eh->read_allowed_to_return || !nonblock || !tty_is_canonical(t));
}

ssize_t tty_read_int(tty *t, tty_handle_extra *eh, bool nonblock, char *buf, size_t size)
{
    ASSERT(is_preemption_enabled());

    if (is_background_reader(t))
        return -EIO;

    size = min<size_t>(size, TTY_READ_BUF_SIZE);
    if (size == 0)
        return 0;
    if (has_leftovers(t, eh, nonblock))
        return tty_flush_read_buf(eh, buf, size);

    // Whatever stands left of the cursor is a prompt, which erasing must not reach.
    if (tty_is_canonical(t))
        t->tintf->set_col_offset(t->term, TERM_CURSOR_COL);

    preempt_guard no_preempt;
    for (;;) {
        const bool done = take_input(t, eh, nonblock, size);
        kcond_signal_all(&t->output_cond);
        if (done)
            return tty_flush_read_buf(eh, buf, size);
        if (nonblock)
            return -EAGAIN;

        if (int rc = kcond_wait_interruptible(&t->input_cond, no_preempt))
            return bytes_held(eh) ? tty_flush_read_buf(eh, buf, size) : rc;
    }
}

bool tty_read_ready_int(const tty *t, const tty_handle_extra *eh, bool nonblock)
{
    preempt_guard no_preempt;
    if (has_leftovers(t, eh, nonblock))
        return true;
    if (tty_is_canonical(t))
        return has_line_to_take(t);
    return ringbuf_get_elems(&t->input_rb) >= max<u32>(t->c_term.c_cc[VMIN], 1);
}

// The requests that a tty answers.

#include "tty_int.h"

#include <zomek/kernel/printk.h>
#include <zomek/kernel/process_ids.h>
#include <zomek/kernel/task.h>

static int set_display_mode(tty *t, ulong mode)
{
    if (mode == KD_GRAPHICS)
        tty_set_kd_graphics_mode(t);
    else if (mode == KD_TEXT)
        tty_restore_kd_text_mode(t);
    else
        return -EINVAL;
    return 0;
}

static int set_keyboard_mode(tty *t, ulong mode)
{
    process *pi = get_curr_proc();
    if (pi->proc_tty != t)
        return -EPERM;
    if (mode != K_XLATE && mode != K_MEDIUMRAW)
        return -EINVAL;

    preempt_guard no_preempt;
    t->mediumraw_mode = pi->did_set_tty_medium_raw = mode == K_MEDIUMRAW;
    return 0;
}

static int get_termios(const tty *t, user_ptr<termios> out)
{
    termios tio;
    {
        preempt_guard no_preempt;
        tio = t->c_term;
    }
    return out.write(tio);
}

static int set_termios(tty *t, user_ptr<termios> in, bool flush_input)
{
    termios tio;
    if (int rc = in.read(&tio))
        return rc;

    if (flush_input)
        tty_inbuf_reset(t);
    tty_set_termios(t, tio);
    return 0;
}

static int take_controlling_tty(tty *t)
{
    preempt_guard no_preempt;
    process *pi = get_curr_proc();
    if (pi->proc_tty || pi->sid != pi->pid)
        return -EPERM;

    pi->proc_tty = t;
    t->fg_pgid = pi->pgid;
    return 0;
}

static int drop_controlling_tty(const tty *t)
{
    process *pi = get_curr_proc();
    if (pi->proc_tty != t)
        return -EPERM;

    pi->proc_tty = nullptr;
    return 0;
}

static int set_foreground_group(tty *t, user_ptr<int> in)
{
    const process *pi = get_curr_proc();
    if (pi->proc_tty != t)
        return -ENOTTY;

    int pgid;
    if (int rc = in.read(&pgid))
        return rc;
    if (pgid < 0)
        return -EINVAL;

    preempt_guard no_preempt;
    if (sched_get_session_of_group(pgid) != pi->sid)
        return -EPERM;

    t->fg_pgid = pgid;
    return 0;
}

int tty_ioctl_int(tty *t, ulong request, user_ptr<void> arg)
{
    switch (request) {
    case KDGKBTYPE:
        return arg.as<u8>().write(KB_101);
    case KDSETMODE:
        return set_display_mode(t, arg.addr());
    case KDGKBMODE:
        return arg.as<int>().write(t->mediumraw_mode ? K_MEDIUMRAW : K_XLATE);
    case KDSKBMODE:
        return set_keyboard_mode(t, arg.addr());
    case TCGETS:
        return get_termios(t, arg.as<termios>());
    case TCSETS:
    case TCSETSW: // output is never queued, so there is nothing to wait for
    case TCSETSF:
        return set_termios(t, arg.as<termios>(), request == TCSETSF);
    case TIOCSCTTY:
        return take_controlling_tty(t);
    case TIOCNOTTY:
        return drop_controlling_tty(t);
    case TIOCGPGRP:
        return arg.as<int>().write(t->fg_pgid);
    case TIOCSPGRP:
        return set_foreground_group(t, arg.as<int>());
    case TIOCGWINSZ:
        return arg.as<winsize>().write({.ws_row = t->tparams.rows, .ws_col = t->tparams.cols});
    }

    printk("WARNING: unknown tty_ioctl() request: %p\n", reinterpret_cast<void *>(request));
    return -EINVAL;
}

// From the keyboard to the tty on the screen: the console's own keys, and the bytes of the rest.

#include "tty_int.h"

#include <zomek/common/string.h>
#include <zomek/kernel/cmdline.h>

constexpr u32 SCROLL_STEP_ROWS = 5;

static kb_handler_action send_escape_sequence(tty *t, const kb_dev *kb, u32 key)
{
    char seq[KB_ANSI_SEQ_SIZE];
    if (!kb->scancode_to_ansi_seq(key, kb_get_current_modifiers(kb), seq))
        return kb_handler_nak;

    for (const char *c = seq; *c; c++)
        tty_inbuf_write_elem(t, *c);
    return kb_handler_ok_and_continue;
}

static kb_handler_action tty_keypress_handler_int(tty *t, const kb_dev *kb, key_event ke)
{
    ASSERT(kb != NULL);

    const u8 c = ke.print_char;
    if (!c)
        return send_escape_sequence(t, kb, ke.key);

    if (kb_is_alt_pressed(kb))
        tty_inbuf_write_elem(t, '\x1b');
    if (kb_is_ctrl_pressed(kb) && (isalpha(c) || c == '\\' || c == '['))
        ke.print_char = toupper(c) - '@';

    tty_send_keyevent(t, ke, false);
    return kb_handler_ok_and_continue;
}

static void switch_to_video_tty(int minor)
{
    if (minor > kopt_ttys || ttys[minor] == __curr_tty)
        return;

    tty *other_tty = ttys[minor];
    ASSERT(other_tty != NULL);
    set_curr_tty(other_tty);
}

static kb_handler_action tty_keypress_handler(kb_dev *kb, key_event ke)
{
    tty *t = __curr_tty;

    if (t->mediumraw_mode) {
        if (const u8 code = kb->translate_to_mediumraw(ke))
            tty_inbuf_write_elem(t, code);
        return kb_handler_ok_and_stop;
    }

    if (!ke.pressed)
        return kb_handler_nak;

    const int fn = kb_get_fn_key_pressed(ke.key);
    if (ke.key == KEY_PAGE_UP && kb_is_shift_pressed(kb))
        t->tintf->scroll_up(t->term, SCROLL_STEP_ROWS);
    else if (ke.key == KEY_PAGE_DOWN && kb_is_shift_pressed(kb))
        t->tintf->scroll_down(t->term, SCROLL_STEP_ROWS);
    else if (fn && kb_is_alt_pressed(kb) && !t->kd_gfx_mode)
        switch_to_video_tty(fn);
    else
        return tty_keypress_handler_int(t, kb, ke);

    return kb_handler_ok_and_stop;
}

constinit keypress_handler_elem tty_keypress_handler_elem = {.handler = tty_keypress_handler};

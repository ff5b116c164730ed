// The keyboard layer: the registry of keyboards, and what is true of any of them.

#include <zomek/kernel/kb.h>

static constinit list kb_devices_list = empty_list(kb_devices_list);

void register_keyboard_device(kb_dev *kb)
{
    list_add_tail(&kb_devices_list, &kb->node);
}

void register_keypress_handler(keypress_handler_elem *e)
{
    for (kb_dev &kb : list_of<&kb_dev::node>(kb_devices_list))
        kb.register_handler(e);
}

bool kb_is_shift_pressed(const kb_dev *kb)
{
    return kb->is_pressed(KEY_LEFT_SHIFT) || kb->is_pressed(KEY_RIGHT_SHIFT);
}

bool kb_is_alt_pressed(const kb_dev *kb)
{
    return kb->is_pressed(KEY_LEFT_ALT) || kb->is_pressed(KEY_RIGHT_ALT);
}

bool kb_is_ctrl_pressed(const kb_dev *kb)
{
    return kb->is_pressed(KEY_LEFT_CTRL) || kb->is_pressed(KEY_RIGHT_CTRL);
}

u8 kb_get_current_modifiers(const kb_dev *kb)
{
    return (kb_is_shift_pressed(kb) ? KB_MOD_SHIFT : 0) | (kb_is_alt_pressed(kb) ? KB_MOD_ALT : 0) |
           (kb_is_ctrl_pressed(kb) ? KB_MOD_CTRL : 0);
}

int kb_get_fn_key_pressed(u32 key)
{
    if (key >= KEY_F1 && key <= KEY_F10)
        return 1 + key - KEY_F1;
    if (key >= KEY_F11 && key <= KEY_F12)
        return 11 + key - KEY_F11;
    return 0;
}

// What the keys of a US keyboard stand for.

#pragma once

#include <zomek/kernel/kb.h>

// 0 for a key without a character.
u8 translate_printable_key(u32 key, bool shift, bool num_lock, bool caps_lock);

// As in kb_dev.
bool kb_scancode_to_ansi_seq(u32 key, u8 modifiers, char *buf);
u8 kb_translate_to_mediumraw(key_event ke);

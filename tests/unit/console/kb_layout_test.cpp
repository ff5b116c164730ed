// What the keys of the US layout stand for.

#include "modules/kb8042/generic_x86/kb_layout.h"

#include <gtest/gtest.h>

// Checks the translation of key codes with two tables: one into single characters under Shift, Num
// Lock and Caps Lock, the other into escape sequences. In the first a zero, in the second a null,
// stands for a key that gives nothing. Neither test keeps state between its rows, so cases can be
// added in any order.
TEST(kb_layout, characters)
{
    static const struct {
        u32 key;
        bool shift, num_lock, caps_lock;
        char c;
    } keys[] = {
        {0x0e, false, false, false, '\x7f'},    {0x0e, true, false, false, '\b'},
        {0x1c, false, false, false, '\r'},      {0x1c, true, false, false, '\n'},
        {0x1e, false, false, true, 'A'},        {0x1e, true, false, true, 'A'},
        {0x02, false, false, true, '1'},        {0x56, true, false, false, '|'},
        {0x48, false, true, false, '8'},        {0x48, false, false, false, 0},
        {0x53, false, true, false, '.'},        {0x4a, false, false, false, '-'},
        {KEY_UP, false, true, false, 0},        {KEY_NUMPAD_SLASH, true, true, false, '/'},
        {KEY_LEFT_CTRL, false, true, false, 0},
    };
    for (auto [key, shift, num_lock, caps_lock, c] : keys)
        EXPECT_EQ(translate_printable_key(key, shift, num_lock, caps_lock), c) << std::hex << key;
}

TEST(kb_layout, escape_sequences)
{
    // Modified keys carry a parameter that is one plus the modifiers' sum, with Shift as 1, Alt as
    // 2 and Ctrl as 4: all three give 8.
    static const struct {
        u32 key;
        u8 modifiers;
        const char *sequence;
    } keys[] = {
        {KEY_UP, 0, "\x1b[A"},
        {0x48, 0, "\x1b[A"},
        {KEY_UP, KB_MOD_SHIFT, "\x1b[1;2A"},
        {KEY_DELETE, KB_MOD_CTRL, "\x1b[3;5~"},
        {KEY_F12, KB_MOD_SHIFT | KB_MOD_ALT | KB_MOD_CTRL, "\x1b[24;8~"},
        {KEY_F1, 0, "\x1b[[A"},
        {KEY_F1, KB_MOD_SHIFT, nullptr},
        {KEY_E0 | KEY_F1, 0, nullptr},
        {KEY_LEFT_ALT, KB_MOD_ALT, nullptr},
    };
    for (auto [key, modifiers, sequence] : keys) {
        char buf[KB_ANSI_SEQ_SIZE];
        // The buffer counts only if the call succeeds.
        EXPECT_STREQ(kb_scancode_to_ansi_seq(key, modifiers, buf) ? buf : nullptr, sequence);
    }
}

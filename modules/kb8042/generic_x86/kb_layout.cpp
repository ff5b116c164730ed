// The US layout, the escape sequences of the keys that have no character, and medium-raw codes.

#include "kb_layout.h"

#include <zomek/common/assert.h>
#include <zomek/common/string.h>
#include <zomek/kernel/snprintk.h>

// Keys whose codes follow one another, and their characters.
struct key_run {
    u32 first_key;
    const char *plain;
    const char *shifted;
    bool needs_num_lock;
};

// clang-format off
static constexpr key_run us_layout[] = {
    {0x01, "\x1b",             "\x1b"},
    {0x02, "1234567890-=\x7f", "!@#$%^&*()_+\b"},
    {0x0f, "\tqwertyuiop[]\r", "\tQWERTYUIOP{}\n"},
    {0x1e, "asdfghjkl;'`",     "ASDFGHJKL:\"~"},
    {0x2b, "\\zxcvbnm,./",     "|ZXCVBNM<>?"},
    {0x39, " ",                " "},
    {0x56, "\\",               "|"},

    // The keypad.
    {0x37,             "*",     "*"},
    {0x47,             "789",   "789",   true},
    {0x4a,             "-",     "-"},
    {0x4b,             "456",   "456",   true},
    {0x4e,             "+",     "+"},
    {0x4f,             "1230.", "1230.", true},
    {KEY_NUMPAD_ENTER, "\r",    "\r"},
    {KEY_NUMPAD_SLASH, "/",     "/"},
};
// clang-format on

u8 translate_printable_key(u32 key, bool shift, bool num_lock, bool caps_lock)
{
    for (const key_run &run : us_layout) {
        const u32 index = key - run.first_key;
        if (index >= strlen(run.plain) || (run.needs_num_lock && !num_lock))
            continue;

        const u8 c = (shift ? run.shifted : run.plain)[index];
        return caps_lock ? toupper(c) : c;
    }
    return 0;
}

// What follows ESC [. Without Num Lock, a keypad key is its grey twin but for the E0 prefix.
struct ansi_sequence {
    u32 key;
    char tail[4];
};

// clang-format off
static constexpr ansi_sequence ansi_sequences[] = {
    {KEY_UP, "A"},       {KEY_DOWN, "B"},     {KEY_RIGHT, "C"},    {KEY_LEFT, "D"},
    {KEY_HOME, "1~"},    {KEY_INSERT, "2~"},  {KEY_DELETE, "3~"},  {KEY_END, "4~"},
    {KEY_PAGE_UP, "5~"}, {KEY_PAGE_DOWN, "6~"},
    {KEY_F1, "[A"},      {KEY_F1 + 1, "[B"},  {KEY_F1 + 2, "[C"},  {KEY_F1 + 3, "[D"},
    {KEY_F1 + 4, "[E"},  {KEY_F1 + 5, "17~"}, {KEY_F1 + 6, "18~"}, {KEY_F1 + 7, "19~"},
    {KEY_F1 + 8, "20~"}, {KEY_F10, "21~"},    {KEY_F11, "23~"},    {KEY_F12, "24~"},
};
// clang-format on

static const char *find_sequence_tail(u32 key)
{
    for (const ansi_sequence &seq : ansi_sequences)
        if (seq.key == key || seq.key == (key | KEY_E0))
            return seq.tail;
    return nullptr;
}

// Modifiers are added as xterm does it, in a second parameter. F1 to F5 have no place for one.
bool kb_scancode_to_ansi_seq(u32 key, u8 modifiers, char *buf)
{
    ASSERT(modifiers < 8);

    const char *tail = find_sequence_tail(key);
    if (!tail || (modifiers && tail[0] == '['))
        return false;

    const int digits = strlen(tail) - 1;
    if (!modifiers)
        snprintk(buf, KB_ANSI_SEQ_SIZE, "\x1b[%s", tail);
    else if (digits == 0)
        snprintk(buf, KB_ANSI_SEQ_SIZE, "\x1b[1;%d%s", 1 + modifiers, tail);
    else
        snprintk(buf, KB_ANSI_SEQ_SIZE, "\x1b[%.*s;%d~", digits, tail, 1 + modifiers);
    return true;
}

constexpr u8 MEDIUMRAW_RELEASED = 0x80;

// Medium-raw codes are Linux's key codes, which equal the scancodes except for these.
// clang-format off
static constexpr struct {
    u16 key;
    u8 code;
} mediumraw_e0_keys[] = {
    {KEY_NUMPAD_ENTER, 0x60}, {KEY_RIGHT_CTRL, 0x61}, {KEY_NUMPAD_SLASH, 0x62},
    {KEY_RIGHT_ALT, 0x64},    {KEY_HOME, 0x66},       {KEY_UP, 0x67},
    {KEY_PAGE_UP, 0x68},      {KEY_LEFT, 0x69},       {KEY_RIGHT, 0x6a},
    {KEY_END, 0x6b},          {KEY_DOWN, 0x6c},       {KEY_PAGE_DOWN, 0x6d},
    {KEY_INSERT, 0x6e},       {KEY_DELETE, 0x6f},
};
// clang-format on

u8 kb_translate_to_mediumraw(key_event ke)
{
    u8 code = ke.key & KEY_E0 ? 0 : ke.key;
    for (const auto &entry : mediumraw_e0_keys)
        if (entry.key == ke.key)
            code = entry.code;

    return ke.pressed ? code : code | MEDIUMRAW_RELEASED;
}

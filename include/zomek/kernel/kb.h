// The keyboard layer: it hands the key events of keyboard drivers to whoever wants them.

#pragma once

#include <zomek/common/list.h>
#include <zomek/common/types.h>

// A key's code is its press code in scancode set 1, with KEY_E0 added if that prefix came first.
enum key_code : u32 {
    KEY_LEFT_CTRL = 0x1d,
    KEY_LEFT_SHIFT = 0x2a,
    KEY_RIGHT_SHIFT = 0x36,
    KEY_LEFT_ALT = 0x38,
    KEY_CAPS_LOCK = 0x3a,
    KEY_F1 = 0x3b,
    KEY_F10 = 0x44,
    KEY_NUM_LOCK = 0x45,
    KEY_F11 = 0x57,
    KEY_F12 = 0x58,

    KEY_E0 = 0xe000,
    KEY_NUMPAD_ENTER = 0xe01c,
    KEY_RIGHT_CTRL = 0xe01d,
    KEY_NUMPAD_SLASH = 0xe035,
    KEY_RIGHT_ALT = 0xe038,
    KEY_HOME = 0xe047,
    KEY_UP = 0xe048,
    KEY_PAGE_UP = 0xe049,
    KEY_LEFT = 0xe04b,
    KEY_RIGHT = 0xe04d,
    KEY_END = 0xe04f,
    KEY_DOWN = 0xe050,
    KEY_PAGE_DOWN = 0xe051,
    KEY_INSERT = 0xe052,
    KEY_DELETE = 0xe053,
};

struct key_event {
    u32 pressed : 1;
    u32 key : 23;       // 0 when a character came from somewhere else than a keyboard
    u32 print_char : 8; // with Shift and the locks applied; 0 when the key has none
};

static_assert(sizeof(key_event) == 4);

constexpr key_event make_key_event(u32 key, u8 print_char, bool pressed = true)
{
    return {.pressed = pressed, .key = key, .print_char = print_char};
}

constexpr u8 KB_MOD_SHIFT = 1 << 0;
constexpr u8 KB_MOD_ALT = 1 << 1;
constexpr u8 KB_MOD_CTRL = 1 << 2;

// Room for the longest escape sequence that a key sends, and its NUL.
constexpr size_t KB_ANSI_SEQ_SIZE = 8;

enum kb_handler_action : int {
    kb_handler_nak = -1,            // not for this handler
    kb_handler_ok_and_continue = 0, // used, and later handlers may use it too
    kb_handler_ok_and_stop = 1,     // consumed
};

struct kb_dev;

// Handlers run one event at a time with preemption disabled: in the driver's worker thread, or
// in its interrupt handler during a panic.
struct keypress_handler_elem {
    list_node node;
    kb_handler_action (*handler)(kb_dev *kb, key_event ke);
};

struct kb_dev {
    list_node node;
    const char *driver_name;

    bool (*is_pressed)(u32 key);
    void (*register_handler)(keypress_handler_elem *e);

    // Writes what a key without a character sends into buf[KB_ANSI_SEQ_SIZE]; false if nothing.
    bool (*scancode_to_ansi_seq)(u32 key, u8 modifiers, char *buf);

    // The byte that medium-raw mode delivers, or 0 for none.
    u8 (*translate_to_mediumraw)(key_event ke);
};

// Both are for start-up, with preemption disabled. A handler hears only the keyboards that were
// registered before it.
void register_keyboard_device(kb_dev *kb);
void register_keypress_handler(keypress_handler_elem *e);

bool kb_is_shift_pressed(const kb_dev *kb);
bool kb_is_alt_pressed(const kb_dev *kb);
bool kb_is_ctrl_pressed(const kb_dev *kb);
u8 kb_get_current_modifiers(const kb_dev *kb);

// 1 to 12 for F1 to F12, 0 for any other key.
int kb_get_fn_key_pressed(u32 key);

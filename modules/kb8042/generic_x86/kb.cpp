// The PS/2 keyboard. The interrupt handler only collects scancodes; a worker turns them into key
// events, one at a time and with preemption disabled.

#include "i8042.h"
#include "kb_layout.h"

#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/irq.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/module.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/power.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/safe_ringbuf.h>
#include <zomek/kernel/worker_thread.h>
#include <zomek/modules/acpi.h>

constexpr u16 INPUT_RING_SIZE = 512;
constexpr int WORKER_PRIORITY = 1;
constexpr u16 WORKER_QUEUE_SIZE = 32;

constexpr u8 SCANCODE_E0 = 0xe0;       // the next byte is an extended key's
constexpr u8 SCANCODE_E1 = 0xe1;       // the next two bytes are the Pause key's
constexpr u8 SCANCODE_RELEASED = 0x80; // added to a key's press code

enum class decoder_state {
    idle,
    after_e0,
    after_e1,
    after_e1_and_one,
};

static safe_ringbuf kb_input_rb;
static worker_thread *kb_worker_thread;
static constinit list keypress_handlers = empty_list(keypress_handlers);

// These belong to the worker.
static decoder_state kb_curr_state;
static bool key_pressed_state[256]; // the extended keys are in the upper half
static bool num_lock;
static bool caps_lock;

static bool &pressed_state_of(u32 key)
{
    return key_pressed_state[(key & 0x7f) + (key & KEY_E0 ? 128 : 0)];
}

static bool kb_is_pressed(u32 key)
{
    return pressed_state_of(key);
}

static void kb_register_keypress_handler(keypress_handler_elem *e)
{
    list_add_tail(&keypress_handlers, &e->node);
}

static constinit kb_dev ps2_keyboard = {
    .driver_name = "ps2",
    .is_pressed = kb_is_pressed,
    .register_handler = kb_register_keypress_handler,
    .scancode_to_ansi_seq = kb_scancode_to_ansi_seq,
    .translate_to_mediumraw = kb_translate_to_mediumraw,
};

static void kb_led_update()
{
    kb_led_set((caps_lock ? KB_LED_CAPS_LOCK : 0) | (num_lock ? KB_LED_NUM_LOCK : 0));
}

// True for a press that is the driver's own business.
static bool handle_special_press(u32 key)
{
    if (key == KEY_DELETE && kb_is_pressed(KEY_LEFT_CTRL) && kb_is_pressed(KEY_LEFT_ALT)) {
        printk("Ctrl + Alt + Del: Reboot!\n");
        reboot();
    }

    if (key != KEY_NUM_LOCK && key != KEY_CAPS_LOCK)
        return false;

    bool &lock = key == KEY_NUM_LOCK ? num_lock : caps_lock;
    lock = !lock;
    kb_led_update();
    return true;
}

static void dispatch_key_event(key_event ke)
{
    for (keypress_handler_elem &e : list_of<&keypress_handler_elem::node>(keypress_handlers)) {
        const kb_handler_action action = e.handler(&ps2_keyboard, ke);
        if (action == kb_handler_ok_and_stop)
            return;
        if (action != kb_handler_ok_and_continue && action != kb_handler_nak)
            NOT_REACHED();
    }
}

static void handle_key(u32 key, bool pressed)
{
    pressed_state_of(key) = pressed;
    if (pressed && handle_special_press(key))
        return;

    const bool shift = kb_is_shift_pressed(&ps2_keyboard);
    const u8 c = translate_printable_key(key, shift, num_lock, caps_lock);
    dispatch_key_event(make_key_event(key, c, pressed));
}

static decoder_state decode_scancode(decoder_state state, u8 scancode)
{
    const u32 key = scancode & ~SCANCODE_RELEASED;
    const bool pressed = !(scancode & SCANCODE_RELEASED);

    switch (state) {
    case decoder_state::idle:
        if (scancode == SCANCODE_E0)
            return decoder_state::after_e0;
        if (scancode == SCANCODE_E1)
            return decoder_state::after_e1;
        handle_key(key, pressed);
        break;
    case decoder_state::after_e0:
        // Keyboards wrap the grey keys in fake shifts, for software that ignores the prefix.
        if (key != KEY_LEFT_SHIFT)
            handle_key(KEY_E0 | key, pressed);
        break;
    case decoder_state::after_e1:
        return decoder_state::after_e1_and_one;
    case decoder_state::after_e1_and_one:
        break;
    }
    return decoder_state::idle;
}

static void kb_irq_bottom_half(void *)
{
    preempt_guard no_preempt;
    for (u8 scancode; safe_ringbuf_read_1(&kb_input_rb, &scancode);)
        kb_curr_state = decode_scancode(kb_curr_state, scancode);
}

// False if there were none.
static bool collect_scancodes()
{
    if (!i8042_has_pending_data())
        return false;

    do {
        const u8 scancode = i8042_read_data();
        bool was_empty;
        if (!safe_ringbuf_write_1(&kb_input_rb, &scancode, &was_empty)) {
            printk("KB: Warning: hit input limit. Drain the data!\n");
            i8042_drain_any_data();
        }
    } while (i8042_has_pending_data());
    return true;
}

static int keyboard_irq_handler(void *)
{
    ASSERT(are_interrupts_enabled());
    ASSERT(!is_preemption_enabled());

    if (i8042_read_status() & I8042_STATUS_BUSY) {
        printk("KB: Warning: got IRQ with pending command\n");
    } else if (!collect_scancodes()) {
        if (kopt_ps2_log)
            printk("KB: Got IRQ#1 with OBF=0 in status register\n");
        i8042_force_drain_data();
    } else if (in_panic()) {
        irq_guard no_irqs;
        kb_irq_bottom_half(nullptr);
    } else if (!wth_enqueue_on(kb_worker_thread, kb_irq_bottom_half, nullptr)) {
        printk("WARNING: KB: unable to enqueue job\n");
    }
    return IRQ_HANDLED;
}

static constinit irq_handler_node keyboard = {.handler = keyboard_irq_handler};

static void init_kb_internal()
{
    if (!hw_8042_init()) {
        if (get_acpi_init_status() == ais_fully_initialized)
            printk("KB: no 8042 controller (PS/2) detected\n");
        else
            printk("KB: hw_8042_init() failed\n");
        return;
    }

    num_lock = in_hypervisor();
    kb_led_update();
    kb_set_typematic_byte(0);

    u8 *kb_input_buf = kalloc_array<u8>(INPUT_RING_SIZE);
    if (!kb_input_buf)
        panic("KB: unable to alloc kb_input_buf");
    safe_ringbuf_init(&kb_input_rb, INPUT_RING_SIZE, 1, kb_input_buf);

    kb_worker_thread = wth_create_thread("kb", WORKER_PRIORITY, WORKER_QUEUE_SIZE);
    if (!kb_worker_thread)
        panic("KB: Unable to create a worker thread for IRQs");

    irq_install_handler(X86_PC_KEYBOARD_IRQ, &keyboard);
    register_keyboard_device(&ps2_keyboard);

    // The line has been open without a handler. A byte that came meanwhile would block all others.
    irq_guard no_irqs;
    i8042_drain_any_data();
}

static void init_kb()
{
    if (kopt_sercon)
        return;

    preempt_guard no_preempt;
    init_kb_internal();
}

static const module kb_ps2_module = {.name = "kb8042", .priority = 50, .init = init_kb};
REGISTER_MODULE(kb_ps2_module)

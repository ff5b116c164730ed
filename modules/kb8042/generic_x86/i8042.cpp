// The i8042 controller: talking to it and, through it, to the keyboard; testing and resetting it.

#include <zomek/modules/kb8042.h>

#include "i8042.h"

#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/interrupt_flag.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/irq.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/timer.h>

enum controller_command : u8 {
    CMD_READ_CTR = 0x20, // the configuration byte
    CMD_DISABLE_PORT2 = 0xa7,
    CMD_SELF_TEST = 0xaa,
    CMD_DISABLE_PORT1 = 0xad,
    CMD_ENABLE_PORT1 = 0xae,
    CMD_READ_CTO = 0xd0, // the output port
    CMD_PULSE_RESET_LINE = 0xfe,
};

enum keyboard_command : u8 {
    KB_CMD_SET_LEDS = 0xed,
    KB_CMD_SET_TYPEMATIC = 0xf3,
    KB_CMD_RESET = 0xff,
};

enum response : u8 {
    RESPONSE_CONTROLLER_OK = 0x55,
    RESPONSE_KEYBOARD_OK = 0xaa,
    RESPONSE_ACK = 0xfa,
    RESPONSE_RESEND = 0xfe,
};

constexpr u8 CTR_SYSTEM_FLAG = 1 << 2; // the firmware sets it once its own tests have passed
constexpr u8 LED_MASK = 0x07;
constexpr u8 TYPEMATIC_MASK = 0x1f;

constexpr int MAX_POLLS = 10000;
constexpr int MAX_ATTEMPTS = 3;
constexpr int BUFFER_DEPTH = 16;

template <typename Fn>
static bool poll_until(Fn is_done)
{
    for (int i = 0; i < MAX_POLLS; i++) {
        if (is_done(i8042_read_status()))
            return true;
        if (!in_hypervisor())
            delay_us(1);
    }
    return false;
}

static bool wait_until_accepting()
{
    return poll_until([](u8 status) { return !(status & I8042_STATUS_BUSY); });
}

// Until it is idle both ways. What it has to say meanwhile, such as acknowledgements, is dropped.
static bool i8042_full_wait()
{
    return poll_until([](u8 status) {
        if (status & I8042_STATUS_HAS_DATA)
            i8042_read_data();
        return !(status & (I8042_STATUS_HAS_DATA | I8042_STATUS_BUSY));
    });
}

static bool read_response(u8 *response)
{
    if (!poll_until([](u8 status) { return status & I8042_STATUS_HAS_DATA; }))
        return false;

    *response = i8042_read_data();
    return true;
}

static bool send_command(controller_command command)
{
    if (!wait_until_accepting())
        return false;

    outb(I8042_COMMAND_PORT, command);
    return wait_until_accepting();
}

static bool query(controller_command command, u8 *response)
{
    return send_command(command) && read_response(response);
}

static bool send_to_keyboard(u8 byte)
{
    if (!i8042_full_wait())
        return false;

    outb(I8042_DATA_PORT, byte);
    return true;
}

void i8042_drain_any_data()
{
    while (i8042_has_pending_data())
        i8042_read_data();
}

void i8042_force_drain_data()
{
    for (int i = 0; i < BUFFER_DEPTH; i++)
        i8042_read_data();
}

// Responses share the data port with keystrokes, so a dialogue is held with the ports disabled.
static bool i8042_disable_ports()
{
    irq_set_mask(X86_PC_KEYBOARD_IRQ);
    return i8042_full_wait() && send_command(CMD_DISABLE_PORT1) &&
           send_command(CMD_DISABLE_PORT2) && i8042_full_wait();
}

// The second port, the mouse's, has no driver and stays disabled.
static bool i8042_enable_ports()
{
    if (!i8042_full_wait() || !send_command(CMD_ENABLE_PORT1) || !i8042_full_wait())
        return false;

    i8042_force_drain_data();
    irq_clear_mask(X86_PC_KEYBOARD_IRQ);
    return true;
}

static void set_keyboard_option(const char *caller, keyboard_command command, u8 value)
{
    if (!i8042_disable_ports())
        printk("KB: i8042_disable_ports() fail\n");
    else if (!send_to_keyboard(command) || !send_to_keyboard(value) || !i8042_full_wait())
        printk("%s() failed: timeout in i8042_full_wait()\n", caller);

    if (!i8042_enable_ports())
        printk("KB: i8042_enable_ports() fail\n");
}

void kb_led_set(u8 leds)
{
    set_keyboard_option(__func__, KB_CMD_SET_LEDS, leds & LED_MASK);
}

void kb_set_typematic_byte(u8 value)
{
    set_keyboard_option(__func__, KB_CMD_SET_TYPEMATIC, value & TYPEMATIC_MASK);
}

bool i8042_read_regs(u8 *ctr, u8 *cto)
{
    ASSERT(are_interrupts_enabled());
    preempt_guard no_preempt;

    bool ok = i8042_disable_ports();
    if (!ok)
        printk("KB: disable ports failed\n");

    ok = ok && (!ctr || query(CMD_READ_CTR, ctr)) && (!cto || query(CMD_READ_CTO, cto));

    if (!i8042_enable_ports()) {
        printk("KB: enable ports failed\n");
        return false;
    }
    return ok;
}

static bool i8042_self_test()
{
    u8 response = RESPONSE_RESEND;

    if (i8042_disable_ports())
        for (int i = 0; i < MAX_ATTEMPTS && response == RESPONSE_RESEND; i++)
            if (!query(CMD_SELF_TEST, &response))
                break;

    return i8042_enable_ports() && response == RESPONSE_CONTROLLER_OK;
}

static bool read_and_log_response(u8 *response)
{
    if (!read_response(response))
        return false;

    printk("KB: response: %#x\n", *response);
    return true;
}

// The request goes through the controller to the keyboard, which is the one that answers.
static bool run_reset_dialogue()
{
    const u8 status = i8042_read_status();
    printk("KB: reset procedure\n");
    printk("KB: initial status: %#x\n", status);
    printk("KB: sending 0xFF (reset) to the controller\n");

    if (!send_to_keyboard(KB_CMD_RESET))
        return false;

    u8 response = RESPONSE_RESEND;
    for (int i = 0; i < MAX_ATTEMPTS && response == RESPONSE_RESEND; i++)
        if (!read_and_log_response(&response))
            return false;

    if (response == RESPONSE_ACK && !read_and_log_response(&response))
        return false;
    return response == RESPONSE_KEYBOARD_OK;
}

static bool i8042_reset()
{
    const bool answered = i8042_disable_ports() && run_reset_dialogue();
    const bool success = i8042_enable_ports() && answered;
    printk("KB: reset success: %u\n", success);
    return success;
}

static bool check_registers()
{
    const u8 status = i8042_read_status();
    u8 ctr, cto;

    if (!query(CMD_READ_CTR, &ctr)) {
        printk("KB: read CTR failed\n");
        return false;
    }

    const bool suspect = !in_hypervisor() && !(ctr & CTR_SYSTEM_FLAG);
    if (suspect)
        printk("KB: Warning: unset system flag in CTR\n");
    if (!suspect && !kopt_ps2_log)
        return true;

    if (!query(CMD_READ_CTO, &cto)) {
        printk("KB: read CTO failed\n");
        return false;
    }

    printk("KB: IRQ masked:                   %u\n", irq_is_masked(X86_PC_KEYBOARD_IRQ));
    printk("KB: Ctrl Config. Byte (CTR):   0x%02x\n", ctr);
    printk("KB: Ctrl Output Port (CTO):    0x%02x\n", cto);
    printk("KB: Status register:           0x%02x\n", status);
    return true;
}

bool hw_8042_init()
{
    ASSERT(!is_preemption_enabled());

    if (!i8042_disable_ports() || !check_registers() || !i8042_enable_ports())
        return false;
    if (!kopt_ps2_selftest || i8042_self_test())
        return true;

    printk("KB: PS/2 controller self-test failed, trying a reset\n");
    if (!i8042_reset()) {
        printk("KB: Unable to initialize the PS/2 controller\n");
        return false;
    }

    printk("KB: PS/2 controller: reset successful\n");
    return true;
}

void i8042_reboot()
{
    printk("Performing i8042 reset...\n");

    if (!send_command(CMD_PULSE_RESET_LINE)) {
        printk("Unable to reboot using the 8042 controller\n");
        return;
    }

    for (int i = 0; i < 100; i++)
        delay_us(10'000);
    printk("ERROR: i8042 reset didn't work\n");
}

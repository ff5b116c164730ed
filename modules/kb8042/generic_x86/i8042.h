// The i8042 controller, as the keyboard driver uses it. Every wait is bounded, and a false result
// is one that ran out. Preemption must be disabled.

#pragma once

#include <zomek/kernel/arch/ports.h>

constexpr u16 I8042_DATA_PORT = 0x60;
constexpr u16 I8042_STATUS_PORT = 0x64;  // when read
constexpr u16 I8042_COMMAND_PORT = 0x64; // when written

constexpr u8 I8042_STATUS_HAS_DATA = 1 << 0;
constexpr u8 I8042_STATUS_BUSY = 1 << 1; // it has not yet taken the last byte written

constexpr u8 KB_LED_NUM_LOCK = 1 << 1;
constexpr u8 KB_LED_CAPS_LOCK = 1 << 2;

inline u8 i8042_read_status()
{
    return inb(I8042_STATUS_PORT);
}

inline bool i8042_has_pending_data()
{
    return i8042_read_status() & I8042_STATUS_HAS_DATA;
}

inline u8 i8042_read_data()
{
    return inb(I8042_DATA_PORT);
}

void i8042_drain_any_data();
void i8042_force_drain_data(); // whatever the status says

[[nodiscard]] bool hw_8042_init();

void kb_led_set(u8 leds);
void kb_set_typematic_byte(u8 value); // 0 is the shortest delay and the fastest repeat

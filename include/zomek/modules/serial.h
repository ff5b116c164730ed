// The PC's four 16550 UARTs. Access is polled, so it works in every context.

#pragma once

#include <zomek/common/types.h>

constexpr u16 COM1 = 0x3f8;
constexpr u16 COM2 = 0x2f8;
constexpr u16 COM3 = 0x3e8;
constexpr u16 COM4 = 0x2e8;

inline constexpr u16 com_ports[] = {COM1, COM2, COM3, COM4};

// 115200 baud, 8N1, with an interrupt for received data.
void init_serial_port(u16 port);
void early_init_serial_ports();

// An absent UART never has data and swallows what is written to it.
bool serial_port_exists(u16 port);

bool serial_read_ready(u16 port);
u8 serial_read(u16 port);
bool serial_write_ready(u16 port);
void serial_write(u16 port, u8 byte);

// The I/O port space.

#pragma once

#include <zomek/common/types.h>

template <typename T>
inline T port_read(u16 port)
{
    T value;
    asm volatile("in %1, %0" : "=a"(value) : "Nd"(port) : "memory");
    return value;
}

template <typename T>
inline void port_write(u16 port, T value)
{
    asm volatile("out %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

// clang-format off
inline u8 inb(u16 port) { return port_read<u8>(port); }
inline u16 inw(u16 port) { return port_read<u16>(port); }
inline u32 inl(u16 port) { return port_read<u32>(port); }

inline void outb(u16 port, u8 value) { port_write(port, value); }
inline void outw(u16 port, u16 value) { port_write(port, value); }
inline void outl(u16 port, u32 value) { port_write(port, value); }
// clang-format on

// Kernel messages. printk() works in every context: before there is a terminal, in an interrupt
// handler, on a nearly exhausted stack and during a panic.

#pragma once

#include <zomek/common/types.h>

#include <cstdarg>

// A format that starts with this gets no time stamp: printk(NO_PREFIX "...").
#define NO_PREFIX "\x01\x01\x20\x20"

constexpr u32 PRINTK_FL_NO_PREFIX = 1 << 0;

// Set while a printk() is writing to the terminal.
extern bool __in_printk;

[[gnu::format(printf, 1, 2)]] void printk(const char *fmt, ...);
void vprintk(const char *fmt, va_list args);
void zomek_vprintk(u32 flags, const char *fmt, va_list args);

// Writes out the messages that were queued while there was no terminal.
void printk_flush_ringbuf();

// Between printk() and the terminal: the ring in which messages wait while there is no terminal,
// or while the printk() that they interrupted is still writing. Nothing here locks or sleeps.

#pragma once

#include <zomek/kernel/video.h>

#include <span>

// The colour of a message tells which road it took.
enum printk_color : u8 {
    PRINTK_DIRECT = COLOR_GREEN,
    PRINTK_QUEUED = COLOR_CYAN,
    PRINTK_PANIC = COLOR_RED,
    PRINTK_RING_FULL = COLOR_MAGENTA,
    PRINTK_DEBUGGER = COLOR_WHITE,
};

struct printk_entry {
    bool nested;      // another printk() is writing, and will drain what this one appends
    bool starts_line; // the previous message held a newline
};

// Marks the ring busy, until printk_ring_leave() or the end of printk_ring_drain().
printk_entry printk_ring_enter(bool has_newline);
void printk_ring_leave();

void printk_ring_append(const char *text, size_t len);
void printk_ring_drain(std::span<char> scratch);

void printk_direct_flush(const char *buf, size_t len, printk_color color);

// A ring for any number of writers, interrupt handlers among them, and one reader.
// It needs no lock, and nobody ever waits.

#pragma once

#include <zomek/common/types.h>

struct safe_ringbuf {
    u16 max_elems; // at most 32768
    u16 elem_size;
    u32 state; // both positions in one word, changed only by compare-and-swap
    u8 *buf;
    int nested_writes; // writes that have claimed a slot and may not have filled it yet
};

void safe_ringbuf_init(safe_ringbuf *rb, u16 max_elems, u16 elem_size, void *buf);
void safe_ringbuf_destory(safe_ringbuf *rb);
bool safe_ringbuf_is_empty(const safe_ringbuf *rb);
bool safe_ringbuf_is_full(const safe_ringbuf *rb);

// False when full. *was_empty tells a writer that the reader may have stopped and needs a push.
bool safe_ringbuf_write_elem(safe_ringbuf *rb, const void *elem, bool *was_empty);
bool safe_ringbuf_read_elem(safe_ringbuf *rb, void *elem);

// The same, for rings of bytes.
bool safe_ringbuf_write_1(safe_ringbuf *rb, const u8 *byte, bool *was_empty);
bool safe_ringbuf_read_1(safe_ringbuf *rb, u8 *byte);

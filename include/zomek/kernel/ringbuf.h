// A ring of fixed-size elements over storage that the caller owns and guards.

#pragma once

#include <zomek/common/types.h>

struct ringbuf {
    u32 read_pos;  // the oldest element
    u32 write_pos; // where the next one goes
    u32 elems;
    u32 max_elems;
    u32 elem_size;
    u8 *buf;
};

void ringbuf_init(ringbuf *rb, u32 max_elems, u32 elem_size, void *buf);
void ringbuf_destory(ringbuf *rb);
void ringbuf_reset(ringbuf *rb);

inline bool ringbuf_is_empty(const ringbuf *rb)
{
    return rb->elems == 0;
}

inline bool ringbuf_is_full(const ringbuf *rb)
{
    return rb->elems == rb->max_elems;
}

inline u32 ringbuf_get_elems(const ringbuf *rb)
{
    return rb->elems;
}

// False when the ring is full, or empty.
bool ringbuf_write_elem(ringbuf *rb, const void *elem);
bool ringbuf_read_elem(ringbuf *rb, void *elem);

// Takes back the newest element; `elem` may be null.
bool ringbuf_unwrite_elem(ringbuf *rb, void *elem);

// The rest is for rings of bytes. The last two move what they can and return how much that was.
bool ringbuf_write_elem1(ringbuf *rb, u8 byte);
bool ringbuf_read_elem1(ringbuf *rb, u8 *byte);
u32 ringbuf_write_bytes(ringbuf *rb, const u8 *src, u32 len);
u32 ringbuf_read_bytes(ringbuf *rb, u8 *dest, u32 len);

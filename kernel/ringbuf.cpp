// The plain ring buffer.

#include <zomek/common/arith.h>
#include <zomek/common/assert.h>
#include <zomek/common/string.h>
#include <zomek/kernel/ringbuf.h>

// Keeps fixed-size elements in an array supplied by the caller, first in, first out. Two
// positions, counted in elements, mark the next slot to read and to write; they are equal both
// when the ring is empty and when it is full, so a separate count tells the two apart. Writes and
// reads copy first and then move their position and the count together. Nothing here takes a lock,
// so callers must keep concurrent users apart.
static u8 *slot(const ringbuf *rb, u32 pos)
{
    return rb->buf + pos * rb->elem_size;
}

static u32 advance(const ringbuf *rb, u32 pos, u32 count)
{
    // One subtraction is enough as long as pos is below max_elems and count is at most max_elems.
    pos += count;
    return pos < rb->max_elems ? pos : pos - rb->max_elems;
}

static void note_written(ringbuf *rb, u32 count)
{
    rb->write_pos = advance(rb, rb->write_pos, count);
    rb->elems += count;
}

static void note_read(ringbuf *rb, u32 count)
{
    rb->read_pos = advance(rb, rb->read_pos, count);
    rb->elems -= count;
}

void ringbuf_init(ringbuf *rb, u32 max_elems, u32 elem_size, void *buf)
{
    *rb = {.max_elems = max_elems, .elem_size = elem_size, .buf = static_cast<u8 *>(buf)};
}

void ringbuf_destory(ringbuf *rb)
{
    *rb = {};
}

void ringbuf_reset(ringbuf *rb)
{
    rb->read_pos = rb->write_pos = rb->elems = 0;
}

bool ringbuf_write_elem(ringbuf *rb, const void *elem)
{
    if (ringbuf_is_full(rb))
        return false;

    memcpy(slot(rb, rb->write_pos), elem, rb->elem_size);
    note_written(rb, 1);
    return true;
}

bool ringbuf_read_elem(ringbuf *rb, void *elem)
{
    if (ringbuf_is_empty(rb))
        return false;

    memcpy(elem, slot(rb, rb->read_pos), rb->elem_size);
    note_read(rb, 1);
    return true;
}

bool ringbuf_unwrite_elem(ringbuf *rb, void *elem)
{
    if (ringbuf_is_empty(rb))
        return false;

    // Going forward by max_elems - 1 is one step back without unsigned underflow: with 8 slots, 0
    // becomes 7, and 5 becomes 12 - 8 = 4.
    rb->write_pos = advance(rb, rb->write_pos, rb->max_elems - 1);
    rb->elems--;
    if (elem)
        memcpy(elem, slot(rb, rb->write_pos), rb->elem_size);
    return true;
}

bool ringbuf_write_elem1(ringbuf *rb, u8 byte)
{
    if (ringbuf_is_full(rb))
        return false;

    rb->buf[rb->write_pos] = byte;
    note_written(rb, 1);
    return true;
}

bool ringbuf_read_elem1(ringbuf *rb, u8 *byte)
{
    if (ringbuf_is_empty(rb))
        return false;

    *byte = rb->buf[rb->read_pos];
    note_read(rb, 1);
    return true;
}

u32 ringbuf_write_bytes(ringbuf *rb, const u8 *src, u32 len)
{
    ASSERT(rb->elem_size == 1);

    // With 8 slots, 3 in use and write_pos 6, a len of 10 is cut to 5: 2 bytes go at the end, 3 at
    // the start, and write_pos becomes 3.
    len = min(len, rb->max_elems - rb->elems);
    const u32 before_wrap = min(len, rb->max_elems - rb->write_pos);

    memcpy(rb->buf + rb->write_pos, src, before_wrap);
    if (len > before_wrap)
        memcpy(rb->buf, src + before_wrap, len - before_wrap);
    note_written(rb, len);
    return len;
}

u32 ringbuf_read_bytes(ringbuf *rb, u8 *dest, u32 len)
{
    ASSERT(rb->elem_size == 1);

    len = min(len, rb->elems);
    const u32 before_wrap = min(len, rb->max_elems - rb->read_pos);

    memcpy(dest, rb->buf + rb->read_pos, before_wrap);
    if (len > before_wrap)
        memcpy(dest + before_wrap, rb->buf, len - before_wrap);
    note_read(rb, len);
    return len;
}

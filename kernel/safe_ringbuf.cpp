// The ring buffer that interrupt handlers write to.

#include <zomek/common/assert.h>
#include <zomek/common/atomic.h>
#include <zomek/common/scope_exit.h>
#include <zomek/common/string.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/safe_ringbuf.h>

#include <bit>

namespace {

// Both positions and the full flag fit in one 32-bit word, so a single compare-and-exchange moves
// the ring from one consistent state to the next. Writers and readers load a snapshot, work out
// its successor, and start again if the word has changed in the meantime.
struct ring_state {
    u32 read_pos : 15;
    u32 write_pos : 15;
    u32 full : 1; // tells a full ring from an empty one, so that every slot can be used
    // Named so that the struct has no padding bits, whose values std::bit_cast would leave
    // indeterminate.
    u32 unused : 1;

    bool empty() const { return read_pos == write_pos && !full; }
};

} // namespace

static ring_state load_state(const safe_ringbuf *rb)
{
    return std::bit_cast<ring_state>(atomic_load(&rb->state));
}

static bool swap_state(safe_ringbuf *rb, ring_state from, ring_state to)
{
    u32 expected = std::bit_cast<u32>(from);
    return atomic_compare_exchange(&rb->state, &expected, std::bit_cast<u32>(to));
}

void safe_ringbuf_init(safe_ringbuf *rb, u16 max_elems, u16 elem_size, void *buf)
{
    // The highest index is then 32767, the largest that 15 bits hold.
    ASSERT(max_elems <= 32768);
    *rb = {.max_elems = max_elems, .elem_size = elem_size, .buf = static_cast<u8 *>(buf)};
}

void safe_ringbuf_destory(safe_ringbuf *rb)
{
    *rb = {};
}

bool safe_ringbuf_is_empty(const safe_ringbuf *rb)
{
    return load_state(rb).empty();
}

bool safe_ringbuf_is_full(const safe_ringbuf *rb)
{
    return load_state(rb).full;
}

bool safe_ringbuf_write_elem(safe_ringbuf *rb, const void *elem, bool *was_empty)
{
    // A handler that prints can become the reader of a terminal's ring, and a reader must never
    // find a slot claimed but not filled.
    irq_guard no_irqs;

    // The count is lowered on the early return too, and before interrupts come back on, since
    // destructors run in reverse order.
    atomic_fetch_add(&rb->nested_writes, 1);
    scope_exit done{[rb] { atomic_fetch_sub(&rb->nested_writes, 1); }};

    ring_state old, next;
    do {
        old = next = load_state(rb);
        *was_empty = old.empty();
        if (old.full)
            return false;

        next.write_pos = (old.write_pos + 1) % rb->max_elems;
        // With 4 slots, read_pos 0 and write_pos 3, the new write_pos wraps to 0 and meets
        // read_pos, so the ring is full.
        next.full = next.write_pos == next.read_pos;
    } while (!swap_state(rb, old, next));

    // The swap has already moved write_pos on, so the claimed slot is the one in old.
    memcpy(rb->buf + old.write_pos * rb->elem_size, elem, rb->elem_size);
    return true;
}

bool safe_ringbuf_read_elem(safe_ringbuf *rb, void *elem)
{
    if (atomic_load(&rb->nested_writes))
        panic("Read from safe_ringbuf interrupted on-going write. Not supported");

    ring_state old, next;
    do {
        old = next = load_state(rb);
        if (old.empty())
            return false;

        // The copy comes before the swap, because once read_pos moves a writer may reuse the slot.
        // A failed swap copies again, so elem is meaningful only when true is returned.
        memcpy(elem, rb->buf + old.read_pos * rb->elem_size, rb->elem_size);
        next.read_pos = (old.read_pos + 1) % rb->max_elems;
        next.full = false;
    } while (!swap_state(rb, old, next));

    return true;
}

bool safe_ringbuf_write_1(safe_ringbuf *rb, const u8 *byte, bool *was_empty)
{
    return safe_ringbuf_write_elem(rb, byte, was_empty);
}

bool safe_ringbuf_read_1(safe_ringbuf *rb, u8 *byte)
{
    constexpr u16 static_elem_size = sizeof(*byte);
    ASSERT(rb->elem_size == static_elem_size);
    return safe_ringbuf_read_elem(rb, byte);
}

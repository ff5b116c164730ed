// The DMA buffer has two halves: the writer fills one while the card plays the other. The card
// pauses when it comes to a half that has not been filled, and then starts again from the first.
//
// A play that begins with less than a half is a single short block, and nothing can follow it.

#include "playback.h"

#include <zomek/common/string.h>
#include <zomek/kernel/irq.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/timer.h>

constexpr u32 SLOT_SIZE = SB16_BUF_SIZE / 2;
constexpr u32 MIN_BLOCK = 4 * KB;
constexpr u32 MIN_FIRST_BLOCK = 8 * KB;

// The interrupt cuts a sleep short; this bounds the cost of having just missed it.
constexpr u32 POLL_MS = 100;

static u8 *dma_buf;
static dsp_params format;
static u32 curr_buf_sz; // the DSP's block length; 0 until something has been played

// Shared with the interrupt handler.
static bool sb16_playing;
static u8 sb16_slot; // the half being played
static bool sb16_have_slot[2];
static task *sleeping_producer;

static int sb16_handle_irq(void *)
{
    sb16_have_slot[sb16_slot] = false;
    sb16_slot = !sb16_slot;
    sb16_acknowledge_irq();

    if (!sb16_have_slot[sb16_slot]) {
        sb16_pause();
        sb16_playing = false;
    }

    if (sleeping_producer && task_wake_if_sleeping(sleeping_producer))
        sched_set_need_resched();
    return IRQ_HANDLED;
}

int sb16_init_playback(u8 irq)
{
    static irq_handler_node irq_node = {.handler = sb16_handle_irq};

    size_t size = SB16_BUF_SIZE;
    dma_buf = static_cast<u8 *>(general_kmalloc(&size, KMALLOC_FL_DMA));
    if (!dma_buf)
        return -ENOMEM;

    ASSERT(is_aligned(va_to_pa(dma_buf), SB16_BUF_SIZE));
    irq_install_handler(irq, &irq_node);
    return 0;
}

bool sb16_is_playing()
{
    return atomic_load(&sb16_playing);
}

static u8 *slot_buf(int slot)
{
    return dma_buf + slot * SLOT_SIZE;
}

static void sb16_fill_buf_with_mute(u8 *buf, size_t len)
{
    const u16 silence = format.sign ? 0 : (1 << (format.bits - 1)) - 1;

    if (format.bits == 8)
        memset(buf, silence, len);
    else
        memset16(buf, silence, len / sizeof(u16));
}

void sb16_set_format(const dsp_params &params)
{
    format = params;
    sb16_have_slot[0] = sb16_have_slot[1] = false;

    if (format.bits)
        sb16_fill_buf_with_mute(dma_buf, SB16_BUF_SIZE);
}

[[nodiscard]] static int wait_for_irq()
{
    atomic_store(&sleeping_producer, get_curr_task());
    kernel_sleep_ms(POLL_MS);
    atomic_store(&sleeping_producer, nullptr);

    return pending_signals() ? -EINTR : 0;
}

int sb16_wait_until_idle()
{
    while (sb16_is_playing())
        if (int rc = wait_for_irq())
            return rc;
    return 0;
}

// The half that the writer may fill, or -1.
static int free_slot()
{
    irq_guard no_irqs;

    if (!sb16_playing)
        return 0;
    return curr_buf_sz < SLOT_SIZE || sb16_have_slot[!sb16_slot] ? -1 : !sb16_slot;
}

// Fails if the card has stopped.
static bool queue_slot(int slot)
{
    irq_guard no_irqs;
    return sb16_have_slot[slot] = sb16_playing;
}

static void do_start_play(u32 len)
{
    sb16_fill_buf_with_mute(slot_buf(1), SLOT_SIZE);
    curr_buf_sz = max(len, curr_buf_sz ? MIN_BLOCK : MIN_FIRST_BLOCK);

    irq_guard no_irqs;
    sb16_slot = 0;
    sb16_have_slot[0] = sb16_playing = true;
    sb16_have_slot[1] = false;

    // The channel offers the whole buffer even for a short block. QEMU's card takes twice the block
    // in stereo, and should find silence there rather than the same samples again.
    const bool repeat = len == SLOT_SIZE;
    sb16_program_dma(format.bits, va_to_pa(dma_buf), SB16_BUF_SIZE, repeat);
    sb16_program(format, curr_buf_sz, repeat);
}

ssize_t sb16_play(user_ptr<const void> samples, size_t len)
{
    len = min<size_t>(len, SLOT_SIZE);

    const size_t frame_size = format.bits / 8 * format.channels;
    if (!frame_size || len % frame_size)
        return -EINVAL;
    if (!len)
        return 0;

    int slot;
    while ((slot = free_slot()) < 0)
        if (int rc = wait_for_irq())
            return rc;

    if (int rc = copy_from_user(slot_buf(slot), samples, len))
        return rc;
    sb16_fill_buf_with_mute(slot_buf(slot) + len, SLOT_SIZE - len);

    if (!queue_slot(slot)) {
        if (slot != 0) // it ran dry during the copy
            memcpy(slot_buf(0), slot_buf(slot), SLOT_SIZE);
        do_start_play(len);
    }
    return len;
}

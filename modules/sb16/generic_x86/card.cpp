// The card's ports. It has separate commands, acknowledgements and DMA channels for 8-bit and for
// 16-bit samples.

#include "card.h"

#include <zomek/common/assert.h>
#include <zomek/common/errno.h>
#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/ports.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/timer.h>

constexpr u16 MIXER_ADDRESS = 0x224;
constexpr u16 MIXER_DATA = 0x225;
constexpr u16 DSP_RESET = 0x226;
constexpr u16 DSP_READ = 0x22A;
constexpr u16 DSP_WRITE = 0x22C;
constexpr u16 DSP_READ_STATUS = 0x22E;

constexpr u8 MIXER_IRQ_SETUP = 0x80;
constexpr u8 DSP_DATA_AVAILABLE = 1 << 7;
constexpr u8 DSP_READY = 0xAA;

constexpr u8 DSP_SET_OUTPUT_RATE = 0x41;
constexpr u8 DSP_SPEAKER_ON = 0xD1;
constexpr u8 DSP_GET_VERSION = 0xE1;

// Added to a play command, and the byte that follows it.
constexpr u8 DSP_PLAY_FIFO = 0x02;
constexpr u8 DSP_PLAY_AUTO_INIT = 0x04;
constexpr u8 DSP_MODE_SIGNED = 0x10;
constexpr u8 DSP_MODE_STEREO = 0x20;

// The card is on channel 1 of either 8237 controller.
constexpr u8 DMA_CHANNEL = 1;
constexpr u8 DMA_MASK_ON = 0x04;
constexpr u8 DMA_MODE_PLAY = 0x48; // single transfers, upwards, from memory
constexpr u8 DMA_MODE_AUTO_INIT = 0x10;

struct sample_width {
    u8 bytes; // the unit of DMA addresses and of all counts
    u8 play_cmd;
    u8 pause_cmd;
    u16 ack_port;
    u16 dma_mask, dma_flip_flop, dma_mode, dma_page, dma_address, dma_count;
};

constexpr sample_width width8 = {1, 0xC0, 0xD0, 0x22E, 0x0A, 0x0C, 0x0B, 0x83, 0x02, 0x03};
constexpr sample_width width16 = {2, 0xB0, 0xD5, 0x22F, 0xD4, 0xD8, 0xD6, 0x8B, 0xC4, 0xC6};

// What the DSP was last told.
static const sample_width *sb16_curr_width = &width8;
static u16 sb16_curr_rate;

static const sample_width &width_of(u8 bits)
{
    ASSERT(bits == 8 || bits == 16);
    return bits == 8 ? width8 : width16;
}

static void write_low_then_high(u16 port, u16 value)
{
    outb(port, value & 0xFF);
    outb(port, value >> 8);
}

int sb16_detect_dsp_hw_and_reset()
{
    // An ISA card is found only by poking its ports, where a real machine may have anything.
    if (!in_hypervisor())
        return -ENODEV;

    outb(DSP_RESET, 1);
    delay_us(3);
    outb(DSP_RESET, 0);
    delay_us(1);

    if (!(inb(DSP_READ_STATUS) & DSP_DATA_AVAILABLE))
        return -ENODEV;

    delay_us(1);
    return inb(DSP_READ) == DSP_READY ? 0 : -ENODEV;
}

int sb16_check_version()
{
    outb(DSP_WRITE, DSP_GET_VERSION);
    const u8 major = inb(DSP_READ);
    const u8 minor = inb(DSP_READ);

    if (major < 4) {
        printk("sb16: DSP (ver. %u.%u) too old\n", major, minor);
        return -ENODEV;
    }

    printk("sb16: hw init success, version: %u.%u\n", major, minor);
    return 0;
}

u8 sb16_get_irq()
{
    outb(MIXER_ADDRESS, MIXER_IRQ_SETUP);

    switch (inb(MIXER_DATA)) {
    case 1:
        return 9; // where the bus's IRQ 2 has gone since line 2 became the cascade
    case 4:
        return 7;
    case 8:
        return 10;
    default:
        return 5;
    }
}

void sb16_speaker_on()
{
    outb(DSP_WRITE, DSP_SPEAKER_ON);
}

void sb16_program_dma(u8 bits, ulong paddr, u32 length, bool repeat)
{
    const sample_width &w = width_of(bits);

    outb(w.dma_mask, DMA_MASK_ON | DMA_CHANNEL);
    outb(w.dma_flip_flop, 1);
    outb(w.dma_mode, DMA_MODE_PLAY | DMA_CHANNEL | (repeat ? DMA_MODE_AUTO_INIT : 0));
    outb(w.dma_page, paddr >> 16);
    write_low_then_high(w.dma_address, paddr / w.bytes);
    write_low_then_high(w.dma_count, length / w.bytes - 1);
    outb(w.dma_mask, DMA_CHANNEL);
}

void sb16_program(const dsp_params &params, u32 block_length, bool repeat)
{
    const sample_width &w = width_of(params.bits);
    sb16_curr_width = &w;

    if (params.sample_rate != sb16_curr_rate) {
        sb16_curr_rate = params.sample_rate;
        outb(DSP_WRITE, DSP_SET_OUTPUT_RATE);
        outb(DSP_WRITE, sb16_curr_rate >> 8);
        outb(DSP_WRITE, sb16_curr_rate & 0xFF);
    }

    outb(DSP_WRITE, w.play_cmd | (repeat ? DSP_PLAY_AUTO_INIT | DSP_PLAY_FIFO : 0));
    outb(DSP_WRITE,
         (params.channels == 2 ? DSP_MODE_STEREO : 0) | (params.sign ? DSP_MODE_SIGNED : 0));
    write_low_then_high(DSP_WRITE, block_length / w.bytes - 1);
}

void sb16_acknowledge_irq()
{
    inb(sb16_curr_width->ack_port);
}

void sb16_pause()
{
    outb(DSP_WRITE, sb16_curr_width->pause_cmd);
}

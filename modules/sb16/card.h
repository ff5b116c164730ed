// The Sound Blaster 16's signal processor, and the ISA DMA channels that feed it.

#pragma once

#include <zomek/common/types.h>

// The format of the samples, as the setup ioctl receives it.
struct dsp_params {
    u16 sample_rate;
    u8 bits; // 8 or 16; 0 while there is no format
    u8 channels;
    u8 sign;
};

static_assert(sizeof(dsp_params) == 6);

// One DMA transfer can reach no further, and must not cross a multiple of it.
constexpr u32 SB16_BUF_SIZE = 64 * KB;

// 0, or -ENODEV when there is no card or it is too old.
[[nodiscard]] int sb16_detect_dsp_hw_and_reset();
[[nodiscard]] int sb16_check_version();

u8 sb16_get_irq();
void sb16_speaker_on();

// Lengths are in bytes. With `repeat`, the DMA channel goes round its buffer, and the DSP goes from
// one block to the next, until it is paused. The DSP interrupts at the end of each block.
void sb16_program_dma(u8 bits, ulong paddr, u32 length, bool repeat);
void sb16_program(const dsp_params &params, u32 block_length, bool repeat);

void sb16_acknowledge_irq();
void sb16_pause();

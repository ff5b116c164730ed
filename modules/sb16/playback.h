// Playing samples. Only the card's owner calls these, so they need no lock against each other.

#pragma once

#include "card.h"

#include <zomek/kernel/user_ptr.h>

// Takes the interrupt line and allocates the buffer; 0 or -ENOMEM.
[[nodiscard]] int sb16_init_playback(u8 irq);

bool sb16_is_playing();

// While not playing. A format of all zeros stands for none.
void sb16_set_format(const dsp_params &params);

// Waits for room and takes up to half a buffer. The number of bytes, -EINVAL, -EFAULT or -EINTR.
ssize_t sb16_play(user_ptr<const void> samples, size_t len);

// 0 or -EINTR.
int sb16_wait_until_idle();

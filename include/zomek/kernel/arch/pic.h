// The PC's two 8259 interrupt controllers, as sixteen lines. Their masks are in irq.h.

#pragma once

#include <zomek/common/types.h>

constexpr int PIC_LINES = 8;

// Interrupts are disabled for all of these.
void init_pic_8259(u8 master_vector, u8 slave_vector);
void pic_send_eoi(int irq);
void pic_mask_and_send_eoi(int irq);

// Whether the line asks for an interrupt that the processor has not yet taken.
bool pic_is_requested(int irq);

// Whether the request went away before the controller could name it. If so, it needs no EOI.
bool pic_is_spur_irq(int irq);

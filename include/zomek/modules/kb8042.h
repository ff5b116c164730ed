// The i8042 controller of the PS/2 keyboard, which is also wired to the processor's reset line.

#pragma once

#include <zomek/common/types.h>

// Returns only if the machine did not reset.
void i8042_reboot();

// Reads the configuration byte and the output port; either pointer may be null.
[[nodiscard]] bool i8042_read_regs(u8 *ctr, u8 *cto);

// The i8042 controller of the PS/2 keyboard, which is also wired to the processor's reset line.

#pragma once

#include <zomek/common/types.h>

// Returns only if the machine did not reset.
void i8042_reboot();

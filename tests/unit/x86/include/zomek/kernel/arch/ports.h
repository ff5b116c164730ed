// Stands in for the kernel's header of this name: the test plays the chips.

#pragma once

#include <zomek/common/types.h>

u8 inb(u16 port);
void outb(u16 port, u8 value);

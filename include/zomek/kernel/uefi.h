// The UEFI firmware's runtime services.

#pragma once

#include <zomek/common/types.h>

// The physical address of their table; 0 unless the boot loader passed one.
extern u32 uefi_rt_addr;

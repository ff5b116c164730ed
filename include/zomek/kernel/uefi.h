// UEFI runtime services, when the boot loader passed them. The kernel uses only their clock.

#pragma once

#include <zomek/common/types.h>

// The physical address of the runtime-services table, or 0. Set once.
extern u32 uefi_rt_addr;
void uefi_set_rt_pointer(u32 paddr);

// Moves the firmware into the linear map and makes its clock hw_read_clock.
void setup_uefi_runtime_services();

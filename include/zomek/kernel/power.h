// The ways to stop the machine on purpose.

#pragma once

// Set once an orderly shutdown begins; kernel messages then go to every tty.
extern bool __in_kernel_shutdown;

[[noreturn]] void poweroff();
[[noreturn]] void reboot();

// Leaves the emulator by its exit port. -ENXIO without a hypervisor, -EIO without the port.
int debug_qemu_turn_off_machine();

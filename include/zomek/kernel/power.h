// The ways to stop the machine on purpose.

#pragma once

[[noreturn]] void poweroff();
[[noreturn]] void reboot();

// Leaves the emulator by its exit port. -ENXIO without a hypervisor, -EIO without the port.
int debug_qemu_turn_off_machine();

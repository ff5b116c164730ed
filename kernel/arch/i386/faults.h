// What happens to an exception once fault_entry() has accounted for it.

#pragma once

#include <zomek/kernel/interrupts.h>

void handle_fault(regs_t *r);

// For the exceptions that belong to no other subsystem.
void install_basic_fault_handlers();

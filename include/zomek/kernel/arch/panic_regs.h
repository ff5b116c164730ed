// Where a panic gets the registers for its report.

#pragma once

#include <zomek/kernel/arch/regs.h>

extern regs_t panic_state_regs;

// Stores the caller's registers in panic_state_regs, and makes that the current task's state.
extern "C" void panic_save_current_state();

// After a double fault: the registers of the code that had it.
void copy_main_tss_on_regs(regs_t *r);

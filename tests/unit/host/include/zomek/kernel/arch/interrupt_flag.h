// Stands in for the kernel's header of this name: on the host the interrupt flag is a variable.

#pragma once

#include <zomek/common/types.h>

inline bool host_interrupt_flag = true;

inline bool are_interrupts_enabled()
{
    return host_interrupt_flag;
}

inline void disable_interrupts_forced()
{
    host_interrupt_flag = false;
}

inline void enable_interrupts_forced()
{
    host_interrupt_flag = true;
}

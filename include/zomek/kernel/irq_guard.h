// The lock for state that interrupt handlers share: keep them out for a scope.

#pragma once

#include <zomek/kernel/arch/interrupt_flag.h>

// Nests: interrupts come back on only if they were on.
class [[nodiscard]] irq_guard : noncopyable {
public:
    irq_guard() : were_enabled_(are_interrupts_enabled()) { disable_interrupts_forced(); }

    ~irq_guard()
    {
        if (were_enabled_)
            enable_interrupts_forced();
    }

private:
    bool were_enabled_;
};

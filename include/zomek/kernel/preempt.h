// The preemption counter: the kernel's basic lock. While it is above zero no other task runs,
// though interrupt handlers do.

#pragma once

#include <zomek/common/assert.h>
#include <zomek/common/atomic.h>
#include <zomek/common/types.h>

// Starts at 1, so that start-up runs undisturbed until the first task switch.
extern "C" int __disable_preempt;

inline int get_preempt_disable_count()
{
    return atomic_load(&__disable_preempt);
}

inline bool is_preemption_enabled()
{
    return get_preempt_disable_count() == 0;
}

inline void disable_preemption()
{
    atomic_fetch_add(&__disable_preempt, 1);
}

// Never reschedules: a pending request waits for the next interrupt or the next yield.
inline void enable_preemption()
{
    const int oldval = atomic_fetch_sub(&__disable_preempt, 1);
    ASSERT(oldval > 0);
}

struct [[nodiscard]] preempt_guard : noncopyable {
    preempt_guard() { disable_preemption(); }
    ~preempt_guard() { enable_preemption(); }
};

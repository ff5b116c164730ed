// AML's mutexes and events, and the lock of a serialized method. They are plain state under the
// interpreter lock: contention is so rare that a waiter just pauses and looks again.

#pragma once

#include "evaluation.h"

namespace aml {

struct recursive_lock {
    const evaluation *owner = nullptr; // an outermost one
    u32 depth = 0;

    // AE_TIME when the timeout passes; ACPI_WAIT_FOREVER lasts until the evaluation's deadline.
    acpi_status acquire(u64 timeout_ms);
    void release();
};

struct mutex : counted {
    recursive_lock lock;
    bool is_global = false; // \_GL, which is shared with the firmware
    ref<mutex> next_held;   // by the same owner
};

struct event : counted {
    u32 signals = 0;
};

// No mutex outlives the evaluation that acquired it, however that ended.
void release_held_mutexes();

} // namespace aml

// What the machine tells the kernel: fixed and general-purpose events, which arrive by the system
// control interrupt (SCI), and AML's notifications.

#pragma once

#include "namespace.h"

namespace aml {

// Disables and clears every event, and takes the interrupt.
acpi_status start_events();

// Until then, and after stop_events, nothing that touches the events may run.
bool events_started();

// Also waits for the work already deferred, so the interpreter lock must not be held.
void stop_events();

acpi_status queue_notification(node *target, u32 code);

// Between events.cpp and gpe.cpp.

// Guards the enable registers and the handlers against the interrupt.
struct [[nodiscard]] event_guard : noncopyable {
    event_guard();
    ~event_guard();

private:
    ulong flags_;
};

void announce_event(acpi_event_type type, u32 number);

void disable_all_gpes();
void forget_gpes();
bool dispatch_gpes(); // true if any was pending

} // namespace aml

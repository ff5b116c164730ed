// The SCI and the fixed events.

#include "events.h"

#include "hardware.h"

namespace aml {

// An empty function marks a free slot.
template <typename Function>
struct callback {
    Function function;
    void *context;
};

// Each event's bit in the PM1 status and enable registers, by acpi_fixed_event.
static constexpr u16 FIXED_EVENT_BITS[] = {1 << 0, 1 << 5, 1 << 8, 1 << 9, 1 << 10};
static constexpr u32 FIXED_EVENT_COUNT = ARRAY_SIZE(FIXED_EVENT_BITS);

// Differs from sci_taken on reduced hardware, where events are started but there is no interrupt
// to give back.
static bool started;
static bool sci_taken;
static acpi_spinlock lock; // guards the handlers; null while events are stopped
static callback<acpi_fixed_event_handler_fn> fixed_handlers[FIXED_EVENT_COUNT];
static callback<acpi_global_event_handler_fn> global_handler;

event_guard::event_guard() : flags_(AcpiOsAcquireLock(lock)) {}

event_guard::~event_guard()
{
    AcpiOsReleaseLock(lock, flags_);
}

// Called while the interrupt is being handled, so the handler must not sleep.
void announce_event(acpi_event_type type, u32 number)
{
    if (global_handler.function)
        global_handler.function(type, nullptr, number, global_handler.context);
}

static bool dispatch_fixed_events()
{
    // A status bit can be set for an event that is not enabled; only those with both bits set are
    // served.
    const u16 pending = read_pm1(pm1::status) & read_pm1(pm1::enable);
    bool handled = false;

    for (u32 event = 0; event < FIXED_EVENT_COUNT; event++) {
        const u16 bit = FIXED_EVENT_BITS[event];
        if (!(pending & bit))
            continue;

        handled = true;
        // Cleared before the handler runs, so an event that arrives meanwhile sets the bit again
        // and is not lost. Only this bit is written, which leaves the other pending events alone.
        write_pm1(pm1::status, bit); // a one clears it
        announce_event(ACPI_EVENT_TYPE_FIXED, event);

        if (const auto &handler = fixed_handlers[event]; handler.function)
            handler.function(handler.context);
        else // AML has enabled it behind the kernel's back
            write_pm1(pm1::enable, read_pm1(pm1::enable) & ~bit);
    }
    return handled;
}

static int handle_sci(void *)
{
    // Both calls are made before the results are combined; inside the || a fixed event would keep
    // the general ones from being served.
    const bool fixed = dispatch_fixed_events();
    const bool general = dispatch_gpes();
    return fixed || general ? ACPI_INTERRUPT_HANDLED : ACPI_INTERRUPT_NOT_HANDLED;
}

bool events_started()
{
    return started;
}

acpi_status start_events()
{
    // Firmware may have left events enabled or pending, so all are silenced before the interrupt
    // is taken.
    write_pm1(pm1::enable, 0);
    write_pm1(pm1::status, 0xffff);
    disable_all_gpes();

    // Needed before the handler is installed, since the interrupt may come at once and dispatching
    // a general event takes the lock.
    TRY(AcpiOsCreateLock(&lock));

    // Reduced hardware has no SCI: its events come by the interrupts of devices.
    const bool wants_sci = !hardware_reduced();
    const acpi_status status =
        wants_sci ? AcpiOsInstallInterruptHandler(AcpiGbl_FADT.sci_irq, handle_sci, nullptr)
                  : AE_OK;
    if (status)
        AcpiOsDeleteLock(std::exchange(lock, nullptr));
    started = !status;
    sci_taken = started && wants_sci;
    return status;
}

// The order matters: without the interrupt no new work is deferred, and once the deferred work is
// done nothing still uses the events that forget_gpes destroys. The lock goes after that.
void stop_events()
{
    if (std::exchange(sci_taken, false))
        AcpiOsRemoveInterruptHandler(AcpiGbl_FADT.sci_irq, handle_sci);
    AcpiOsWaitEventsComplete();
    if (!std::exchange(started, false))
        return;

    write_pm1(pm1::enable, 0);
    disable_all_gpes();
    forget_gpes();
    AcpiOsDeleteLock(std::exchange(lock, nullptr));

    global_handler = {};
    for (auto &handler : fixed_handlers)
        handler = {};
}

} // namespace aml

using namespace aml;

acpi_status AcpiInstallGlobalEventHandler(acpi_global_event_handler_fn handler, void *context)
{
    if (!started)
        return AE_NOT_EXIST;

    // Taken before the slot is looked at, so two callers cannot both find it free.
    const event_guard locked;
    if (global_handler.function)
        return AE_ALREADY_EXISTS;
    global_handler = {handler, context};
    return AE_OK;
}

acpi_status AcpiInstallFixedEventHandler(acpi_fixed_event event,
                                         acpi_fixed_event_handler_fn handler, void *context)
{
    if (event >= FIXED_EVENT_COUNT || !handler)
        return AE_BAD_PARAMETER;
    if (!started || hardware_reduced())
        return AE_NOT_EXIST;

    const event_guard locked;
    if (fixed_handlers[event].function)
        return AE_ALREADY_EXISTS;
    fixed_handlers[event] = {handler, context};

    // The handler is in place by now, an old occurrence is cleared, and only then is the event
    // enabled. The guard also keeps the interrupt from changing the enable register between the
    // read and the write.
    write_pm1(pm1::status, FIXED_EVENT_BITS[event]);
    write_pm1(pm1::enable, read_pm1(pm1::enable) | FIXED_EVENT_BITS[event]);
    return AE_OK;
}

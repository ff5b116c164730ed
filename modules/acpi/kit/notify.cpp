// Notifications. A handler runs later and in another thread, so that it can use the interpreter.

#include "evaluation.h"
#include "events.h"

namespace aml {

static constexpr u32 FIRST_DEVICE_NOTIFICATION = 0x80;

// Freed outside the interpreter lock, so it does not come from the kit's heap.
struct notification {
    const hook *receiver;
    node *target;
    u32 code;
};

static void deliver_notification(void *context)
{
    const notification n = *static_cast<notification *>(context);
    AcpiOsFree(context);
    n.receiver->on_notify(n.target, n.code, n.receiver->context);
}

acpi_status queue_notification(node *target, u32 code)
{
    const u32 kind = code < FIRST_DEVICE_NOTIFICATION ? ACPI_SYSTEM_NOTIFY : ACPI_DEVICE_NOTIFY;

    for (const hook *h = target->hooks; h; h = h->next) {
        if (!(h->notify_kinds & kind))
            continue;

        void *job = AcpiOsAllocate(sizeof(notification));
        if (!job)
            return AE_NO_MEMORY;

        new (job) notification{h, target, code};
        if (AcpiOsExecute(OSL_NOTIFY_HANDLER, deliver_notification, job)) {
            AcpiOsFree(job);
            return AE_LIMIT;
        }
    }
    return AE_OK;
}

} // namespace aml

using namespace aml;

acpi_status AcpiInstallNotifyHandler(acpi_handle device, acpi_notify_kinds kinds,
                                     acpi_notify_handler_fn handler, void *context)
{
    if (!device || !handler)
        return AE_BAD_PARAMETER;

    const interpreter_guard locked;
    device = dealias(device);

    for (const hook *h = device->hooks; h; h = h->next)
        if (h->on_notify == handler && (h->notify_kinds & kinds))
            return AE_ALREADY_EXISTS;
    return add_hook(device, {.on_notify = handler, .notify_kinds = kinds, .context = context});
}

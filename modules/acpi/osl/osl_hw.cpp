// Interrupt lines and PCI configuration space for the kit.

#include "osl.h"

#include <zomek/common/assert.h>
#include <zomek/common/errno.h>
#include <zomek/kernel/irq.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/printk.h>
#include <zomek/modules/pci.h>

static constexpr char MODULE[] = "osl_hw";

// The kit's handler is called as the kernel's own.
static_assert(int(ACPI_INTERRUPT_HANDLED) == IRQ_HANDLED);
static_assert(int(ACPI_INTERRUPT_NOT_HANDLED) == IRQ_NOT_HANDLED);

// One for each line, free while its handler is null. Only the start-up thread changes them.
static irq_handler_node *osl_irq_handlers;

acpi_status osl_init_irqs()
{
    osl_irq_handlers = kzalloc_array<irq_handler_node>(IRQ_COUNT);
    if (!osl_irq_handlers)
        panic("ACPI: unable to allocate memory for IRQ handlers");
    return AE_OK;
}

acpi_status AcpiOsInstallInterruptHandler(u32 irq, acpi_interrupt_handler handler, void *context)
{
    osl_trace trace{MODULE};
    if (!handler || irq >= IRQ_COUNT)
        return trace.status(AE_BAD_PARAMETER);

    irq_handler_node &slot = osl_irq_handlers[irq];
    if (slot.handler)
        return trace.status(AE_ALREADY_EXISTS);

    list_node_init(&slot.node);
    slot.handler = handler;
    slot.context = context;

    printk("ACPI: install handler for IRQ #%u\n", irq);
    irq_install_handler(u8(irq), &slot);
    return trace.status(AE_OK);
}

acpi_status AcpiOsRemoveInterruptHandler(u32 irq, acpi_interrupt_handler handler)
{
    osl_trace trace{MODULE};
    if (!handler || irq >= IRQ_COUNT)
        return trace.status(AE_BAD_PARAMETER);

    irq_handler_node &slot = osl_irq_handlers[irq];
    if (slot.handler != handler)
        return trace.status(slot.handler ? AE_BAD_PARAMETER : AE_NOT_EXIST);

    printk("ACPI: remove handler for IRQ #%u\n", irq);
    irq_uninstall_handler(u8(irq), &slot);
    slot.handler = nullptr;
    return trace.status(AE_OK);
}

static pci_device_loc location_of(const acpi_pci_id *id)
{
    return {.seg = id->segment, .bus = id->bus, .dev = id->device, .func = id->function};
}

acpi_status AcpiOsReadPciConfiguration(const acpi_pci_id *id, u32 reg, u64 *value, u32 width)
{
    osl_trace trace{MODULE};
    if (width == 64)
        return trace.status(AE_SUPPORT);

    u32 word;
    const int rc = pci_config_read(location_of(id), reg, width, &word);
    if (!rc)
        *value = word;
    return trace.status(osl_status_of(rc));
}

acpi_status AcpiOsWritePciConfiguration(const acpi_pci_id *id, u32 reg, u64 value, u32 width)
{
    osl_trace trace{MODULE};
    if (width == 64)
        return trace.status(AE_SUPPORT);
    return trace.status(osl_status_of(pci_config_write(location_of(id), reg, width, u32(value))));
}

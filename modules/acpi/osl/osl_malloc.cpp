// The kit's memory. Most of its blocks are small and stay for good, so they get a heap of their
// own.

#include "osl.h"

#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/kmalloc_heap.h>
#include <zomek/kernel/preempt.h>

static constexpr char MODULE[] = "osl_malloc";

static constexpr size_t ACPI_HEAP_SIZE = 128 * KB;
static constexpr size_t ACPI_HEAP_MIN_BLOCK = 32;
static constexpr size_t ACPI_HEAP_MAX_BLOCK = 128;
static constexpr size_t MAX_ALLOCATION = 512 * MB;

// Used with interrupts disabled, so that the SCI handler never finds the heap busy.
static kmalloc_heap *acpi_heap;
static ulong acpi_heap_va;
static ulong acpi_heap_last_obj_addr;

acpi_status osl_init_malloc()
{
    void *block = kmalloc(ACPI_HEAP_SIZE);
    if (!block)
        return AE_NO_MEMORY;

    acpi_heap_va = reinterpret_cast<ulong>(block);
    acpi_heap = kmalloc_create_regular_heap(acpi_heap_va, ACPI_HEAP_SIZE, ACPI_HEAP_MIN_BLOCK);
    if (!acpi_heap) {
        kfree2(block, ACPI_HEAP_SIZE);
        return AE_NO_MEMORY;
    }
    acpi_heap_last_obj_addr = acpi_heap_va + ACPI_HEAP_SIZE - ACPI_HEAP_MIN_BLOCK;
    return AE_OK;
}

static void *allocate_small(size_t size)
{
    preempt_guard no_preempt;
    return per_heap_kmalloc(acpi_heap, &size, 0);
}

void *AcpiOsAllocate(size_t size)
{
    osl_trace trace{MODULE};
    if (size == 0 || size >= MAX_ALLOCATION)
        return trace.pointer(nullptr);

    irq_guard no_irqs;
    void *block = size <= ACPI_HEAP_MAX_BLOCK ? allocate_small(size) : nullptr;
    return trace.pointer(block ? block : kmalloc(size));
}

void AcpiOsFree(void *block)
{
    osl_trace trace{MODULE};
    irq_guard no_irqs;

    const auto vaddr = reinterpret_cast<ulong>(block);
    if (vaddr < acpi_heap_va || vaddr > acpi_heap_last_obj_addr)
        return kfree(block);

    preempt_guard no_preempt;
    size_t look_up = 0;
    per_heap_kfree(acpi_heap, block, &look_up, 0);
}

#include "heap.h"

#include <zomek/common/string.h>
#include <zomek/modules/acpi_os.h>

namespace aml {

// Several times what a large machine's namespace needs, so only runaway firmware meets it.
static constexpr size_t QUOTA_BYTES = sizeof(void *) * MB;

static size_t bytes_in_use;

void *allocate(size_t size)
{
    if (size > QUOTA_BYTES - bytes_in_use)
        return nullptr;

    void *block = AcpiOsAllocate(size);
    if (!block)
        return nullptr;

    bytes_in_use += size;
    return memset(block, 0, size);
}

void deallocate(void *block, size_t size)
{
    if (!block)
        return;
    bytes_in_use -= size;
    AcpiOsFree(block);
}

void retain(counted *object)
{
    if (object)
        object->refs++;
}

// Disposing of an object releases those it holds, and firmware decides how long that chain is.
// The dead wait in a list so that it is walked by a loop and not on the stack.
void release(counted *object)
{
    static counted *dead;
    static bool disposing;

    if (!object || --object->refs)
        return;

    object->next_dead = std::exchange(dead, object);
    if (disposing)
        return;

    disposing = true;
    while (counted *next = dead) {
        dead = next->next_dead;
        next->dispose(next);
    }
    disposing = false;
}

} // namespace aml

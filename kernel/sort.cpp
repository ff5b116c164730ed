// Insertion sort: stable, in place, and quick enough for a few dozen elements.

#include <zomek/common/assert.h>
#include <zomek/common/string.h>
#include <zomek/kernel/sort.h>

#include <utility>

// Sorts elements of up to 256 bytes through a comparison callback, and sorts or reverses arrays of
// pointers.
void insertion_sort_generic(void *array, u32 elem_size, u32 count, sort_cmp cmp)
{
    alignas(u64) u8 elem[256];
    ASSERT(elem_size <= sizeof(elem));

    const auto at = [=](u32 index) { return static_cast<u8 *>(array) + index * elem_size; };

    for (u32 i = 1; i < count; i++) {
        memcpy(elem, at(i), elem_size);

        u32 hole = i;
        // Stopping at an equal element keeps equal ones in their order.
        for (; hole > 0 && cmp(at(hole - 1), elem) > 0; hole--)
            memcpy(at(hole), at(hole - 1), elem_size);
        memcpy(at(hole), elem, elem_size);
    }
}

void insertion_sort_ptr(void **array, u32 count, sort_cmp cmp)
{
    // The callback gets the addresses of two slots, so it sees void ** values and not the stored
    // pointers.
    insertion_sort_generic(array, sizeof(void *), count, cmp);
}

void array_reverse_ptr(void **array, u32 count)
{
    for (u32 i = 0; i < count / 2; i++)
        std::swap(array[i], array[count - 1 - i]);
}

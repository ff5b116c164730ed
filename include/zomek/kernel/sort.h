// Stable insertion sorts, for the kernel's small tables.

#pragma once

#include <zomek/common/types.h>

// Receives pointers to two elements; positive when the first belongs after the second.
using sort_cmp = long (*)(const void *a, const void *b);

void insertion_sort_ptr(void **array, u32 count, sort_cmp cmp);
void insertion_sort_generic(void *array, u32 elem_size, u32 count, sort_cmp cmp);
void array_reverse_ptr(void **array, u32 count);

// Sorts by ascending key:
//
//     sort_by(modules, mods_count, [](const module *m) { return m->priority; });
template <typename T, typename KeyOf>
void sort_by(T *array, u32 count, KeyOf)
{
    insertion_sort_generic(array, sizeof(T), count, [](const void *a, const void *b) -> long {
        return KeyOf{}(*static_cast<const T *>(a)) > KeyOf{}(*static_cast<const T *>(b));
    });
}

// Reference counts, for any record with an `int ref_count`. What a count of zero means is up to
// the record's owner.

#pragma once

#include <zomek/common/assert.h>
#include <zomek/common/atomic.h>

template <typename T>
inline int get_ref_count(const T *obj)
{
    return atomic_load(&obj->ref_count);
}

// Both return the new count.
template <typename T>
inline int retain_obj(T *obj)
{
    return atomic_fetch_add(&obj->ref_count, 1) + 1;
}

template <typename T>
inline int release_obj(T *obj)
{
    const int old = atomic_fetch_sub(&obj->ref_count, 1);
    ASSERT(old > 0);
    return old - 1;
}

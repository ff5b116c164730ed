// Making objects, and destroying those that never got into the tree.

#include "sysfs_int.h"

#include <zomek/kernel/kmalloc.h>

size_t sysobj_type_get_prop_count(const sysobj_type *type)
{
    size_t count = 0;
    while (type && type->properties && type->properties[count])
        count++;
    return count;
}

void __sysobj_init(sysobj *obj, const sysobj_type *type, const sysobj_hooks *hooks,
                   const void *const *prop_data)
{
    *obj = {.type = type, .hooks = hooks, .prop_data = prop_data};
    list_node_init(&obj->node);
    list_init(&obj->children_list);
}

void sysobj_init(sysobj *obj, const sysobj_type *type, const sysobj_hooks *hooks,
                 const void *const *prop_data)
{
    ASSERT(obj != NULL);
    ASSERT(type != NULL);
    __sysobj_init(obj, type, hooks, prop_data);
}

sysobj *sysfs_create_obj_va_arr(const sysobj_type *type, const sysobj_hooks *hooks,
                                const void *const *prop_data)
{
    auto *obj = kalloc_obj<sysobj>();
    if (obj) {
        __sysobj_init(obj, type, hooks, prop_data);
        obj->object_owned = true;
    }
    return obj;
}

sysobj *sysfs_create_empty_obj()
{
    return sysfs_create_obj_va_arr(nullptr, nullptr, nullptr);
}

// The arrays that an object owns have a slot for each property and a null after them. So none is
// empty, which the heap would refuse.
template <typename T>
static const T **alloc_slots(size_t prop_count)
{
    return kzalloc_array<const T *>(prop_count + 1);
}

template <typename T>
static void free_slots(const T *const *slots, size_t prop_count)
{
    kfree_array(const_cast<const T **>(slots), prop_count + 1);
}

sysobj *sysfs_create_obj_va(const sysobj_type *type, const sysobj_hooks *hooks, sysfs_args data)
{
    const size_t count = sysobj_type_get_prop_count(type);
    ASSERT(data.size() >= count);

    const void **prop_data = alloc_slots<void>(count);
    sysobj *obj = prop_data ? sysfs_create_obj_va_arr(type, hooks, prop_data) : nullptr;
    if (!obj) {
        free_slots(prop_data, count);
        return nullptr;
    }

    for (size_t i = 0; i < count; i++)
        prop_data[i] = data[i];
    obj->prop_data_owned = true;
    return obj;
}

sysobj *sysfs_create_custom_obj_va(const char *type_name, const sysobj_hooks *hooks,
                                   sysfs_args pairs)
{
    if (pairs.size() % 2)
        return nullptr;

    size_t count = 0;
    while (2 * count < pairs.size() && pairs[2 * count])
        count++;

    auto *type = kalloc_obj<sysobj_type>();
    const sysobj_prop **props = alloc_slots<sysobj_prop>(count);
    const void **prop_data = alloc_slots<void>(count);
    sysobj *obj = sysfs_create_obj_va_arr(type, hooks, prop_data);

    if (!type || !props || !prop_data || !obj) {
        kfree_obj(obj);
        free_slots(prop_data, count);
        free_slots(props, count);
        kfree_obj(type);
        return nullptr;
    }

    for (size_t i = 0; i < count; i++) {
        props[i] = static_cast<const sysobj_prop *>(pairs[2 * i]);
        prop_data[i] = pairs[2 * i + 1];
    }
    *type = {type_name, props};
    obj->type_owned = obj->prop_data_owned = true;
    return obj;
}

void sysfs_destroy_unregistered_obj(sysobj *obj)
{
    ASSERT(!obj->inode);
    ASSERT(obj->object_owned);
    const size_t count = sysobj_type_get_prop_count(obj->type);

    if (obj->prop_data_owned)
        free_slots(obj->prop_data, count);

    if (obj->type_owned) {
        free_slots(obj->type->properties, count);
        kfree_obj(const_cast<sysobj_type *>(obj->type));
    }
    kfree_obj(obj);
}

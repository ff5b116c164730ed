// The object filesystem at "/syst": kernel objects as directories, their properties as files.
//
// Kernel code never deals with those files. It describes an object by a type, which is a list of
// properties, attaches one data pointer to each, and registers the object under a parent.
// Objects are registered during start-up, without a lock, and then stay until power-off.

#pragma once

#include <zomek/common/list.h>

#include <span>

struct fs;
struct sysfs_inode;
struct sysobj;

template <typename Inode, size_t Size>
struct dir_table_entry;
using sysfs_entry = dir_table_entry<sysfs_inode, 128>;

// How a property's value becomes bytes and back. Every operation is optional; `data` is the
// property's data pointer. Loads and stores run in the reading or writing task. A load may sleep.
struct sysobj_prop_type {
    // Says how the bytes move:
    //   0 or absent  direct: loaded whole when read, and stored at each write
    //   above 0      buffered: each handle works on a copy of this size, stored when it is synced
    //                or closed; such a store must not sleep
    //   below 0      streaming: minus the size; loaded piece by piece, and never stored
    s64 (*get_buf_sz)(sysobj *obj, void *data);

    // Both give a byte count or an error. `off` is 0 unless the property streams.
    s64 (*load)(sysobj *obj, void *data, char *buf, u64 buf_sz, u64 off);
    s64 (*store)(sysobj *obj, void *data, const char *buf, u64 len);

    // The page-aligned bytes of a streaming property, for programs to map read-only.
    void *(*get_data_ptr)(sysobj *obj, void *data);
};

struct sysobj_prop {
    const char *name;
    const sysobj_prop_type *type;
};

struct sysobj_type {
    const char *name;
    const sysobj_prop *const *properties; // ends with a null
};

// Each is optional. A negative result of a pre_ hook cancels the operation, and is its result.
struct sysobj_hooks {
    using hook = s64 (*)(sysobj *obj, const sysobj_prop *prop, void *data);

    hook pre_load;
    hook post_load;
    hook pre_store;
    hook post_store;
};

struct sysobj {
    list_node node; // in the parent's children_list
    list children_list;
    const sysobj_type *type; // null for a plain directory
    const sysobj_hooks *hooks;
    const void *const *prop_data; // one for each property, in the type's order
    void *extra;                  // the owner's

    // What lies in the heap and goes away with the object.
    bool prop_data_owned;
    bool type_owned;
    bool object_owned;

    // Set by registration. The root has no entry and no parent.
    sysfs_inode *inode;
    sysfs_entry *entry;
    sysobj *parent;
};

// The standard property types, by what their data pointer is. A value that does not parse is
// ignored, and the write succeeds all the same.

// The value itself: a string, or null for an empty file; a sysfs_literal().
extern const sysobj_prop_type sysobj_ptype_ro_string_literal;
extern const sysobj_prop_type sysobj_ptype_ro_ulong_literal, sysobj_ptype_ro_ulong_hex_literal;

inline const void *sysfs_literal(ulong value)
{
    return reinterpret_cast<const void *>(value);
}

// A variable.
extern const sysobj_prop_type sysobj_ptype_rw_ulong, sysobj_ptype_ro_ulong;
extern const sysobj_prop_type sysobj_ptype_rw_long, sysobj_ptype_ro_long;
extern const sysobj_prop_type sysobj_ptype_rw_bool, sysobj_ptype_ro_bool;

// One of these records.
struct config_str_data {
    char *buf;
    size_t buf_sz;
};

struct sysobj_imm_data {
    void *data;
    size_t len;
};

struct sysobj_databuf {
    void *buf;
    size_t buf_sz;
    size_t used;
};

extern const sysobj_prop_type sysobj_ptype_rw_config_str, sysobj_ptype_ro_config_str;
extern const sysobj_prop_type sysobj_ptype_imm_data; // streaming, and can be mapped
extern const sysobj_prop_type sysobj_ptype_databuf;  // buffered

// Making objects. Those from the heap are null when memory runs out.

using sysfs_args = std::span<const void *const>;

size_t sysobj_type_get_prop_count(const sysobj_type *type);

// These two keep the caller's array of data pointers.
void sysobj_init(sysobj *obj, const sysobj_type *type, const sysobj_hooks *hooks,
                 const void *const *prop_data);
[[nodiscard]] sysobj *sysfs_create_obj_va_arr(const sysobj_type *type, const sysobj_hooks *hooks,
                                              const void *const *prop_data);

[[nodiscard]] sysobj *sysfs_create_empty_obj();

// One data pointer for each property of the type.
[[nodiscard]] sysobj *sysfs_create_obj_va(const sysobj_type *type, const sysobj_hooks *hooks,
                                          sysfs_args data);

template <typename... Data>
[[nodiscard]] sysobj *sysfs_create_obj(const sysobj_type *type, const sysobj_hooks *hooks,
                                       Data... data)
{
    const void *const args[] = {data...};
    return sysfs_create_obj_va(type, hooks, args);
}

// An object with a type of its own, from pairs of a property and its data pointer. Half a pair
// gives null.
[[nodiscard]] sysobj *sysfs_create_custom_obj_va(const char *type_name, const sysobj_hooks *hooks,
                                                 sysfs_args pairs);

// The same, with a null after the last pair.
template <typename... Pairs>
[[nodiscard]] sysobj *sysfs_create_custom_obj(const char *type_name, const sysobj_hooks *hooks,
                                              Pairs... pairs)
{
    const void *const args[] = {pairs...};
    return sysfs_create_custom_obj_va(type_name, hooks, {args, sizeof...(pairs) - 1});
}

void sysfs_destroy_unregistered_obj(sysobj *obj);

// Placing objects in the tree. A null `fs` is the instance at "/syst"; names are copied.

// Without a parent and a name, the object becomes the root. After a failure the object is as it
// was before, and may be destroyed.
[[nodiscard]] int sysfs_register_obj(fs *fs, sysobj *parent, const char *name, sysobj *obj);

// A relative symbolic link to a registered object.
[[nodiscard]] int sysfs_symlink_obj(fs *fs, sysobj *new_parent, const char *new_name, sysobj *obj);

[[noreturn]] void sysfs_fail_to_register_obj(const char *name);

// The default tree: the root, "hw" in it, and in "hw" a directory for each class of hardware.
extern sysobj sysfs_root_obj, sysfs_hw_obj;
extern sysobj sysfs_power_obj, sysfs_storage_obj, sysfs_network_obj, sysfs_display_obj;
extern sysobj sysfs_media_obj, sysfs_bridge_obj, sysfs_comm_obj, sysfs_genp_obj, sysfs_input_obj;
extern sysobj sysfs_serbus_obj, sysfs_wifi_obj, sysfs_sigproc_obj, sysfs_other_obj;

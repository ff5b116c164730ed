// The insides of the object filesystem. Its names change only during start-up, and an inode that
// has been reachable is never freed.

#pragma once

#include <zomek/kernel/fs/dir_table.h>
#include <zomek/kernel/fs/fs_generic.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/modules/sysfs.h>

static_assert(sizeof(sysfs_entry) == 128 && sysfs_entry::MAX_NAME_LEN == 102);

struct sysfs_inode {
    int ref_count;
    vfs_entry_type type;
    u64 ino;
    sysobj *obj; // the object that a directory shows, or that a file is a property of

    union {
        dir_table<sysfs_entry> entries;
        struct {
            const sysobj_prop *prop;
            void *prop_data;
        };
        struct {
            char *path;
            size_t path_len;
        };
    };
};

struct sysfs_data {
    sysfs_inode *root;
    rwlock_wp rwlock; // the filesystem's lock
    u64 next_inode;
    u32 wrt_time; // of the mount, and reported for every file

    // Handles with a change still to be stored. Any task may sync them, so the list, and the
    // buffers of the handles on it, are guarded by disabling preemption.
    list dirty_handles;
};

struct sysfs_handle {
    sysfs_inode *inode; // retained; a directory's listing keeps its cursor in the position

    // For a property.
    s64 data_max_len; // what get_buf_sz gave at open
    char *data;       // this handle's copy of the value; null until it is needed
    size_t data_len;
    list_node dirty_node; // self-linked while the copy holds no change
};

extern fs *sysfs;

inline sysfs_data *sysfs_data_of(const fs *fs)
{
    return static_cast<sysfs_data *>(fs->device_data);
}

// inode.cpp. A new inode is null when memory runs out; a directory comes with "." and "..".
sysfs_inode *sysfs_create_inode_dir(sysfs_data *d, sysfs_inode *parent);
sysfs_inode *sysfs_create_inode_file(sysfs_data *d, sysfs_inode *parent, size_t prop_index);
sysfs_inode *sysfs_create_inode_symlink(sysfs_data *d, const char *target);
void sysfs_destroy_inode(sysfs_inode *i);
[[nodiscard]] int sysfs_dir_add_entry(sysfs_inode *idir, const char *name, sysfs_inode *i,
                                      sysfs_entry **out);
void sysfs_dir_remove_entry(sysfs_inode *idir, sysfs_entry *e);

// file.cpp
s64 sysfs_get_buf_sz(const sysfs_inode *i);
[[nodiscard]] int sysfs_open_file(fs *fs, sysfs_inode *i, fs_handle **out);
void sysfs_on_close(fs_handle *h);
int sysfs_on_dup(fs_handle *copy);
void sysfs_syncfs(fs *fs);

// objects.cpp
void __sysobj_init(sysobj *obj, const sysobj_type *type, const sysobj_hooks *hooks,
                   const void *const *prop_data);

// default_tree.cpp
[[nodiscard]] int main_sysfs_create_default_objects();
void sysfs_create_config_obj();

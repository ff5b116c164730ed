// The kernel filesystem: it has no names and is mounted nowhere, and only gives kernel objects
// (pipes) the shape of files, so that descriptors can hold them.

#pragma once

#include <zomek/kernel/fs/handle.h>

// The head of every such object; to the VFS, its inode.
struct kfs_obj {
    int ref_count;                        // one for each handle
    void (*on_handle_close)(fs_handle *); // optional
    void (*on_handle_dup)(fs_handle *);   // optional; gets the copy, and must not sleep
    void (*destroy)(kfs_obj *);           // when the last handle has closed
    u32 ino;                              // lets programs such as cmp tell one object from another
};

struct kfs_handle {
    kfs_obj *kobj;
};

void init_kernelfs();

// Null when memory runs out.
fs_handle *kfs_create_new_handle(const file_ops *fops, kfs_obj *kobj, int fl_flags);

// Undoes kfs_create_new_handle() and runs no hook: destroying the object is up to the caller.
void kfs_destroy_handle(fs_handle *h);

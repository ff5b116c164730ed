// The insides of the in-memory filesystem.
//
// Three things guard it, taken in this order:
//
//   the filesystem's lock   names: directory entries, `nlink` and `parent_dir`
//   an inode's lock         its mode, and its data against other reads, writes and truncations
//   disabled preemption     whatever is also reached from where nobody may sleep: a file's blocks,
//                           size and mappings (page faults), a directory's handles (fork), and the
//                           decision to free an inode

#pragma once

#include <zomek/kernel/clock.h>
#include <zomek/kernel/fs/dir_table.h>
#include <zomek/kernel/fs/fs_generic.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/rwlock.h>

struct ramfs_inode;

using ramfs_entry = dir_table_entry<ramfs_inode, 256>;
static_assert(sizeof(ramfs_entry) == 256 && ramfs_entry::MAX_NAME_LEN == 230);

// One page of a file. A mapping shares the page itself.
struct ramfs_block {
    bintree_node node;
    u64 offset; // page-aligned
    u8 *page;
};

// Lives for as long as it has a name or a holder.
struct ramfs_inode {
    int ref_count;
    int nlink; // a directory counts its own "." and the ".." of each subdirectory
    u64 ino;   // never reused
    vfs_entry_type type;
    u32 mode;
    rwlock_wp rwlock;

    // Whose permissions stat asks for. The root, for itself and for an inode that has lost its
    // name in the directory that this used to be.
    ramfs_inode *parent_dir;

    k_timespec64 mtime; // of a file's data or a directory's entries; also the access time
    k_timespec64 ctime; // of anything about the inode: those, its names, mode or times

    union {
        struct {
            u64 fsize;
            ramfs_block *blocks_tree_root; // none starts at or past `fsize`; a gap reads as zeros
            size_t blocks_count;
            list mappings_list;
        };
        struct {
            dir_table<ramfs_entry> entries;
            list handles_list;
        };
        struct {
            char *path;
            size_t path_len;
        };
    };
};

struct ramfs_data {
    rwlock_wp rwlock; // the filesystem's lock
    u64 next_inode_num;
    ramfs_inode *root;

    // The blocks of all files, which may not pass `max_blocks`: a full filesystem leaves the rest
    // of memory to everyone else. Guarded by disabled preemption, as a file's blocks are.
    size_t blocks_count;
    size_t max_blocks;
};

struct ramfs_handle {
    ramfs_inode *inode; // retained

    // For a directory, whose listing's cursor is the `next_entry` of the handle's position.
    list_node dir_handles_node;
};

constexpr u64 RAMFS_MAX_FILE_SIZE = INT64_MAX;

inline ramfs_data *data_of(const fs *fs)
{
    return static_cast<ramfs_data *>(fs->device_data);
}

inline ramfs_inode *as_inode(vfs_inode_ptr inode)
{
    return static_cast<ramfs_inode *>(inode);
}

inline ramfs_inode *inode_of(fs_handle *h)
{
    return handle_tail<ramfs_handle>(h)->inode;
}

inline fs_handle *handle_of(ramfs_handle *rh)
{
    return reinterpret_cast<fs_handle *>(reinterpret_cast<char *>(rh) - offsetof(fs_handle, tail));
}

// Every process counts as the owner of every file.
inline bool ramfs_allows(const ramfs_inode *i, u32 owner_bits)
{
    return (i->mode & owner_bits) == owner_bits;
}

// A call reads the clock once and gives the time to all it changes. fstat reads the times under
// the inode's lock alone, so these make sure that no task sees a time half written.
inline void ramfs_mark_changed(ramfs_inode *i, const k_timespec64 &now)
{
    preempt_guard no_preempt;
    i->ctime = now;
}

// What the inode holds has changed: a file's data, or a directory's entries.
inline void ramfs_mark_modified(ramfs_inode *i, const k_timespec64 &now)
{
    preempt_guard no_preempt;
    i->mtime = i->ctime = now;
}

// inode.cpp. A new inode is null when memory runs out; a directory comes with "." and "..".
ramfs_inode *ramfs_create_inode_dir(ramfs_data *d, u32 mode, ramfs_inode *parent);
ramfs_inode *ramfs_create_inode_file(ramfs_data *d, u32 mode, ramfs_inode *parent);
ramfs_inode *ramfs_create_inode_symlink(ramfs_data *d, ramfs_inode *parent, const char *target);
void ramfs_destroy_inode(ramfs_data *d, ramfs_inode *i);
int ramfs_retain_inode(fs *fs, vfs_inode_ptr inode);
int ramfs_release_inode(fs *fs, vfs_inode_ptr inode);
int ramfs_stat(fs *fs, vfs_inode_ptr inode, stat64 *st);
int ramfs_chmod(fs *fs, vfs_inode_ptr inode, u32 mode);
int ramfs_chown(fs *fs, vfs_inode_ptr inode, int owner, int group);
int ramfs_futimens(fs *fs, vfs_inode_ptr inode, const k_timespec64 *times);

// dir.cpp. Adding is in two steps for a caller that must not fail half way.
[[nodiscard]] int ramfs_new_entry(const char *name, ramfs_entry **out);
void ramfs_dir_link_entry(ramfs_inode *idir, ramfs_entry *e, ramfs_inode *ie);
[[nodiscard]] int ramfs_dir_add_entry(ramfs_inode *idir, const char *name, ramfs_inode *ie);
void ramfs_dir_remove_entry(ramfs_inode *idir, ramfs_entry *e);
void ramfs_dir_remove_dots(ramfs_inode *idir);
void ramfs_get_entry(fs *fs, vfs_inode_ptr dir, const char *name, size_t len, fs_path *out);
int ramfs_getdents(fs_handle *h, get_dents_func_cb cb, void *arg);
s64 ramfs_dir_seek(fs_handle *h, s64 off, int whence);

// names.cpp
int ramfs_mkdir(vfs_path *p, u32 mode);
int ramfs_rmdir(vfs_path *p);
int ramfs_unlink(vfs_path *p);
int ramfs_symlink(const char *target, vfs_path *p);
int ramfs_readlink(vfs_path *p, char *buf);
int ramfs_rename(fs *fs, vfs_path *oldp, vfs_path *newp);
int ramfs_link(fs *fs, vfs_path *oldp, vfs_path *newp);

// open.cpp
int ramfs_open(vfs_path *p, fs_handle **out, int flags, u32 mode);
int ramfs_on_dup(fs_handle *copy);
void ramfs_on_close(fs_handle *h);

// blocks.cpp. Offsets of blocks are page-aligned. Finding and filling need preemption disabled.
enum class new_page {
    zeroed,
    about_to_be_overwritten
};

ramfs_block *ramfs_find_block(ramfs_inode *i, u64 offset);
ramfs_block *ramfs_fill_hole(ramfs_data *d, ramfs_inode *i, u64 offset, new_page contents);
void ramfs_destroy_blocks_from(ramfs_data *d, ramfs_inode *i, u64 len);
int ramfs_inode_truncate_safe(ramfs_data *d, ramfs_inode *i, u64 len, bool no_perm_check);

// mmap.cpp
int ramfs_mmap(user_mapping *um, page_directory *pdir, int flags);
bool ramfs_handle_fault(user_mapping *um, ulong vaddr, bool present, bool write);
void ramfs_unmap_range(ramfs_inode *i, u64 begin, u64 end);

// file.cpp
extern const file_ops static_ops_ramfs;

// A filesystem made from a list of names, which watches how the VFS locks it.

#pragma once

#include <zomek/kernel/fs/fs.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>

struct toy_inode {
    std::string label; // "dev:/x/y"
    vfs_entry_type type = VFS_DIR;
    // A node without a parent, such as a root, is its own, so ".." finds the node itself there.
    toy_inode *parent = this;
    std::string target;
    // A map does not move its nodes when others are added. The parent pointers, and the inode
    // pointers that the VFS holds, rely on that.
    std::map<std::string, toy_inode> children;
    int ref_count = 0;
};

struct toy_fs : fs {
    toy_inode root;
    std::optional<fs_lock_mode> lock;
    int syncs = 0;

    static inline int locks_held; // on all instances

    // "d/" is a directory, "d/f" a file and "d/l>target" a link. Parents come first.
    toy_fs(const std::string &name, const std::vector<std::string> &entries)
        : fs{.flags = FS_FL_RW, .fsops = &ops}
    {
        root.label = name + ":";
        for (const std::string &entry : entries)
            add(entry);
    }

    static toy_fs *of(fs *f) { return static_cast<toy_fs *>(f); }
    static toy_inode *node(vfs_inode_ptr inode) { return static_cast<toy_inode *>(inode); }

    void add(const std::string &entry)
    {
        // Without an arrow this is npos, and substr() takes the whole entry. "d/up>.." splits into
        // the path "d/up" and the target "..".
        const size_t arrow = entry.find('>');
        std::istringstream path(entry.substr(0, arrow));

        toy_inode *at = &root;
        for (std::string name; std::getline(path, name, '/');) {
            // Finds the child or creates it, so parents that are already there are simply walked
            // through.
            toy_inode *child = &at->children[name];
            child->label = at->label + "/" + name;
            child->parent = at;
            at = child;
        }

        // Only the last component gets a type here. getline() yields no name after a final slash,
        // so "d/" ends at d, which keeps its default of VFS_DIR.
        if (arrow != entry.npos) {
            at->type = VFS_SYMLINK;
            at->target = entry.substr(arrow + 1);
        } else if (entry.back() != '/') {
            at->type = VFS_FILE;
        }
    }

    static void get_entry(fs *f, vfs_inode_ptr dir, const char *name, size_t len, fs_path *out)
    {
        // A null directory asks for the root, which is the one lookup allowed without the lock.
        if (!dir) {
            *out = {&of(f)->root, &of(f)->root, nullptr, VFS_DIR};
            return;
        }

        EXPECT_TRUE(of(f)->lock) << "a lookup in " << node(dir)->label << " without the lock";
        const std::string key(name, len);
        auto &children = node(dir)->children;
        // count() has to come before the subscript, which would create the very name that is being
        // looked for. A miss still reports the directory, with a null inode and VFS_NONE.
        toy_inode *found = key == "."            ? node(dir)
                           : key == ".."         ? node(dir)->parent
                           : children.count(key) ? &children[key]
                                                 : nullptr;
        *out = {found, dir, found, found ? found->type : VFS_NONE};
    }

    static int readlink(vfs_path *p, char *buf)
    {
        // copy() returns the number of characters and writes no terminator, so the length is all
        // that marks the end.
        return node(p->fs_path.inode)->target.copy(buf, MAX_PATH);
    }

    // With the mode as a template argument, each instance is a plain function that fits a slot in
    // fs_ops.
    template <fs_lock_mode Mode>
    static void acquire(fs *f)
    {
        // Tests the count from before this lock, over all instances, so holding one filesystem
        // while locking another fails here.
        EXPECT_EQ(locks_held++, 0) << "two filesystems locked at once";
        of(f)->lock = Mode;
    }

    template <fs_lock_mode Mode>
    static void release(fs *f)
    {
        // An empty optional equals no mode, so releasing a lock that is not held fails as well.
        EXPECT_EQ(of(f)->lock, Mode) << of(f)->root.label << " is not locked in that mode";
        of(f)->lock.reset();
        locks_held--;
    }

    static const fs_ops ops;
};

inline const fs_ops toy_fs::ops = {
    .get_entry = get_entry,
    .readlink = readlink,
    .retain_inode = [](fs *, vfs_inode_ptr inode) { return retain_obj(node(inode)); },
    .release_inode = [](fs *, vfs_inode_ptr inode) { return release_obj(node(inode)); },
    .syncfs = [](fs *f) { of(f)->syncs++; },
    .fs_exlock = acquire<FS_LOCK_EXCLUSIVE>,
    .fs_exunlock = release<FS_LOCK_EXCLUSIVE>,
    .fs_shlock = acquire<FS_LOCK_SHARED>,
    .fs_shunlock = release<FS_LOCK_SHARED>,
};

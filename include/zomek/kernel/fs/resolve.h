// From a path to the thing it names, across mount points and symbolic links.

#pragma once

#include <zomek/kernel/fs/fs.h>

struct abs_path;

// What to do with a symbolic link that ends the path. All others are followed.
enum last_link : bool {
    KEEP_LAST_LINK,
    FOLLOW_LAST_LINK,
};

// On success rp->fs is locked and retained, and a null inode means that only the last component is
// missing. On failure *rp is zero and nothing is held. Overwrites part of the task's io_copybuf.
//
// Given `where`, it also works out the path of the place reached, which names no link. A relative
// path starts from the text of the current directory.
[[nodiscard]] int vfs_resolve(const char *path, vfs_path *rp, fs_lock_mode mode, last_link link,
                              abs_path *where = nullptr);

// A path that stays resolved, and its filesystem locked, until the end of the scope.
class resolved_path : public vfs_path, noncopyable {
public:
    resolved_path() : vfs_path{} {}
    ~resolved_path() { release(); }

    [[nodiscard]] int resolve(const char *path, fs_lock_mode mode, last_link link,
                              abs_path *where = nullptr)
    {
        mode_ = mode;
        return vfs_resolve(path, this, mode, link, where);
    }

    void release();
    bool exists() const { return fs_path.inode; }

private:
    fs_lock_mode mode_ = FS_LOCK_SHARED;
};

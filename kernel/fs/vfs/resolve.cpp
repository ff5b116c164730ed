// Path resolution: one position, `cur`, moves through the namespace a component at a time.
//
// From start to end, failure included, the walk holds the lock of `cur`'s filesystem and one
// reference on it, and nothing else. It retains no inode: the lock keeps `cur` alive, and each time
// the lock changes hands the walk lands on something permanent, a root or a mount point.

#include <zomek/common/errno.h>
#include <zomek/kernel/fs/abs_path.h>
#include <zomek/kernel/fs/mount.h>
#include <zomek/kernel/fs/resolve.h>
#include <zomek/kernel/sync.h>
#include <zomek/kernel/task.h>

// Links within the targets of links.
constexpr int MAX_LINK_DEPTH = 3;

// Links in all. The depth alone would let three of them ask for hundreds of millions of lookups,
// with the filesystem locked throughout.
constexpr int MAX_LINKS = 40;

struct resolve_ctx {
    fs_lock_mode mode;
    int depth;       // the links whose targets are being walked
    int links;       // the links met so far
    abs_path *where; // if the caller wants to know where the walk went
    char sym_paths[MAX_LINK_DEPTH][MAX_PATH];
};

// The context lives in the task's io_copybuf, which spares both the heap and the stack.
constexpr size_t RESOLVE_CTX_OFFSET = 2048;
static_assert(RESOLVE_CTX_OFFSET + sizeof(resolve_ctx) <= IO_COPYBUF_SIZE);

static void unlock_and_release(fs *fs, fs_lock_mode mode)
{
    vfs_smart_fs_unlock(fs, mode);
    release_obj(fs);
}

// Takes over the caller's reference on `next`.
static void move_to_fs(const resolve_ctx *ctx, vfs_path *cur, fs *next)
{
    unlock_and_release(cur->fs, ctx->mode);
    vfs_smart_fs_lock(next, ctx->mode);
    cur->fs = next;
}

static void get_locked_retained_root(const resolve_ctx *ctx, vfs_path *rp, fs_lock_mode mode)
{
    if (ctx->where)
        ctx->where->start_at("/");
    rp->fs = mp_get_root();
    retain_obj(rp->fs);
    vfs_smart_fs_lock(rp->fs, mode);
    rp->fs_path = vfs_get_root_entry(rp->fs);
}

// Only the directory's inode is retained. The rest of its record may be stale, and is replaced by
// the first component's, since a relative path has at least one.
static void get_locked_retained_cwd(const resolve_ctx *ctx, vfs_path *rp, fs_lock_mode mode)
{
    process *pi = get_curr_proc();
    {
        kmutex_guard lock(&pi->fslock);
        ASSERT(pi->cwd.fs != NULL);
        *rp = pi->cwd;
        retain_obj(rp->fs);
        if (ctx->where)
            ctx->where->start_at(pi->str_cwd);
    }
    vfs_smart_fs_lock(rp->fs, mode);
}

static bool vfs_is_path_dotdot(const char *name, size_t len)
{
    return len == 2 && name[0] == '.' && name[1] == '.';
}

// ".." of a filesystem's root, which the filesystem cannot answer. False for any other directory.
static bool vfs_handle_cross_fs_dotdot(const resolve_ctx *ctx, vfs_path *np)
{
    const fs_path root = vfs_get_root_entry(np->fs);
    if (np->fs_path.inode != root.inode)
        return false;

    if (np->fs == mp_get_root()) {
        np->fs_path = root;
        return true;
    }

    mount_point *mp = mp_get_retained_mp_of(np->fs);
    ASSERT(mp != NULL);
    ASSERT(mp->host_fs != np->fs);
    ASSERT(mp->host_fs_inode != NULL);

    retain_obj(mp->host_fs);
    move_to_fs(ctx, np, mp->host_fs);
    np->fs->fsops->get_entry(np->fs, mp->host_fs_inode, "..", 2, &np->fs_path);
    release_obj(mp);

    ASSERT(np->fs_path.inode != NULL);
    ASSERT(np->fs_path.type == VFS_DIR);
    return true;
}

// Steps from the directory at `cur` to its entry `name`, or into what is mounted there.
static void vfs_resolve_get_entry(const resolve_ctx *ctx, vfs_path *cur, const char *name,
                                  size_t len)
{
    cur->last_comp = name;
    cur->through_link = false;

    if (vfs_is_path_dotdot(name, len) && vfs_handle_cross_fs_dotdot(ctx, cur))
        return;

    cur->fs->fsops->get_entry(cur->fs, cur->fs_path.inode, name, len, &cur->fs_path);
    if (cur->fs_path.type != VFS_DIR)
        return;

    if (fs *mounted = mp_get_retained_at(cur->fs, cur->fs_path.inode)) {
        move_to_fs(ctx, cur, mounted);
        cur->fs_path = vfs_get_root_entry(mounted);
    }
}

static int __vfs_resolve(resolve_ctx *ctx, vfs_path *cur, const char *path, last_link link);

// Moves `np` from a link, which was found in `dir`, to the link's target.
static int vfs_resolve_symlink(resolve_ctx *ctx, vfs_path *np, const fs_path &dir)
{
    ASSERT(np->fs_path.type == VFS_SYMLINK);

    if (ctx->depth == MAX_LINK_DEPTH || ++ctx->links > MAX_LINKS)
        return -ELOOP;

    char *target = ctx->sym_paths[ctx->depth];
    const int len = np->fs->fsops->readlink(np, target);
    if (len < 0)
        return len;
    target[len] = '\0';

    if (target[0] == '/') {
        unlock_and_release(np->fs, ctx->mode);
        get_locked_retained_root(ctx, np, ctx->mode);
    } else {
        np->fs_path = dir;
    }

    ctx->depth++;
    const int rc = __vfs_resolve(ctx, np, target, FOLLOW_LAST_LINK);
    ctx->depth--;

    np->through_link = true;
    return rc;
}

static const char *skip_slashes(const char *s)
{
    while (*s == '/')
        s++;
    return s;
}

// Walks `path`, the caller's or a link's, from the directory at `cur`.
static int __vfs_resolve(resolve_ctx *ctx, vfs_path *cur, const char *path, last_link link)
{
    if (!*path)
        return -ENOENT;

    cur->last_comp = path; // stands if the path is all slashes

    for (const char *name = skip_slashes(path); *name;) {
        const size_t len = path_component_len(name);
        const bool wants_dir = name[len] == '/';
        const fs_path dir = cur->fs_path;

        vfs_resolve_get_entry(ctx, cur, name, len);
        if (cur->fs_path.error)
            return cur->fs_path.error;

        if (cur->fs_path.type == VFS_SYMLINK && (wants_dir || link == FOLLOW_LAST_LINK)) {
            if (int rc = vfs_resolve_symlink(ctx, cur, dir))
                return rc;
        } else if (ctx->where) {
            ctx->where->step(name, len);
        }

        name = skip_slashes(name + len);

        if (!cur->fs_path.inode)
            return *name ? -ENOENT : 0;
        if (wants_dir && cur->fs_path.type != VFS_DIR)
            return -ENOTDIR;
    }
    return 0;
}

int vfs_resolve(const char *path, vfs_path *rp, fs_lock_mode mode, last_link link, abs_path *where)
{
    auto *ctx = reinterpret_cast<resolve_ctx *>(get_curr_task()->io_copybuf + RESOLVE_CTX_OFFSET);
    ctx->mode = mode;
    ctx->depth = 0;
    ctx->links = 0;
    ctx->where = where;

    *rp = {};
    if (path[0] == '/')
        get_locked_retained_root(ctx, rp, mode);
    else
        get_locked_retained_cwd(ctx, rp, mode);

    const int rc = __vfs_resolve(ctx, rp, path, link);
    if (rc) {
        unlock_and_release(rp->fs, mode);
        *rp = {};
    }
    return rc;
}

void resolved_path::release()
{
    if (fs)
        unlock_and_release(fs, mode_);
    fs = nullptr;
}

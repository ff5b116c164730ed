// A filesystem's tree of locks, and every count that reaches or leaves zero, are guarded by
// disabling preemption: a record that can be found always has a holder.

#include <zomek/kernel/fs/flock.h>
#include <zomek/kernel/fs/handle.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/preempt.h>

using flock_tree = keyed_tree<&subsys_flock::node, &subsys_flock::inode>;

// The filesystem's own lock on a file. One that cannot be written needs none.
static int vfs_exlock_noblock(fs *fs, vfs_inode_ptr inode)
{
    if (!fs_is_writable(fs))
        return 0;

    if (!fs->fsops->exlock_noblk) {
        ASSERT(!fs->fsops->exunlock);
        return -ENOLCK;
    }

    ASSERT(fs->fsops->exunlock != NULL);
    return fs->fsops->exlock_noblk(fs, inode);
}

static int vfs_exunlock(fs *fs, vfs_inode_ptr inode)
{
    if (!fs_is_writable(fs))
        return 0;

    return fs->fsops->exunlock ? fs->fsops->exunlock(fs, inode) : -ENOLCK;
}

static void unlock_inode(fs *fs, vfs_inode_ptr inode)
{
    const int rc = vfs_exunlock(fs, inode);
    if (rc < 0 && rc != -ENOLCK)
        panic("Failed to release per-file lock with: %d", rc);
}

static int join_subsys_flock(subsys_flock *lf, subsystem subsys, subsys_flock **out)
{
    if (lf->subsys != subsys)
        return -ETXTBSY;

    retain_subsys_flock(lf);
    *out = lf;
    return 0;
}

int acquire_subsys_flock(fs *fs, vfs_inode_ptr inode, subsystem subsys, subsys_flock **out)
{
    const flock_tree locks(fs->pss_lock_root);
    {
        preempt_guard no_preempt;
        if (subsys_flock *lf = locks.find(inode))
            return join_subsys_flock(lf, subsys, out);
    }

    if (int rc = vfs_exlock_noblock(fs, inode); rc < 0 && rc != -ENOLCK)
        return rc;
    scope_exit undo{[&] { unlock_inode(fs, inode); }};

    // Another task may have come in between.
    preempt_guard no_preempt;
    if (subsys_flock *lf = locks.find(inode))
        return join_subsys_flock(lf, subsys, out);

    auto *lf = kalloc_obj<subsys_flock>();
    if (!lf)
        return -ENOMEM;

    *lf = {.ref_count = 1, .subsys = subsys, .fs = fs, .inode = inode};
    retain_obj(fs);
    vfs_retain_inode(fs, inode);
    locks.insert(lf);

    undo.cancel();
    *out = lf;
    return 0;
}

int acquire_subsys_flock_h(fs_handle *h, subsystem subsys, subsys_flock **out)
{
    vfs_inode_ptr inode = vfs_get_inode(h);
    return inode ? acquire_subsys_flock(h->fs, inode, subsys, out) : -EBADF;
}

void retain_subsys_flock(subsys_flock *lf)
{
    retain_obj(lf);
}

void release_subsys_flock(subsys_flock *lf)
{
    {
        preempt_guard no_preempt;
        if (release_obj(lf) > 0)
            return;
        flock_tree(lf->fs->pss_lock_root).remove(lf);
    }

    unlock_inode(lf->fs, lf->inode);
    vfs_release_inode(lf->fs, lf->inode);
    release_obj(lf->fs);
    kfree_obj(lf);
}

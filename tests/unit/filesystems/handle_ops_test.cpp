// What the VFS answers for an open file whose filesystem leaves slots empty.

#include "mounted.h"

#include <zomek/kernel/clock.h>

#include <string>

// Runs vfs_fdatasync() and vfs_futimens() on a handle built on the stack, whose operation tables
// leave some slots null. The toy callbacks append their names to this shared string, so each row
// checks the returned codes as well as which slots were reached and in what order.
static std::string calls;
static int inode;

static int toy_fsync(fs_handle *)
{
    calls += "fsync ";
    return -EIO;
}

static int toy_fdatasync(fs_handle *)
{
    calls += "fdatasync ";
    // Differs from the -EIO of toy_fsync(), so the returned code tells which slot was taken.
    return -ENOSPC;
}

static vfs_inode_ptr toy_get_inode(fs_handle *)
{
    return &inode;
}

static int toy_futimens(fs *, vfs_inode_ptr of, const k_timespec64 *times)
{
    calls += of == &inode && times[1].tv_sec == 7 ? "futimens " : "futimens of another ";
    return 0;
}

TEST(HandleOps, SyncingAndFileTimesTakeTheSlotsThatAreThere)
{
    // fdatasync is preferred, fsync is the fallback, and with neither a sync gives 0. Without
    // FS_FL_RW the sync is refused before any callback, yet futimens still gets through.
    static constexpr struct {
        bool writable, has_fsync, has_fdatasync, has_futimens;
        int synced, timed;
        const char *calls;
    } rows[] = {
        {false, true, true, true, -EROFS, 0, "futimens "},
        {true, true, true, false, -ENOSPC, -EROFS, "fdatasync "},
        {true, true, false, false, -EIO, -EROFS, "fsync "},
        {true, false, false, false, 0, -EROFS, ""},
    };

    for (const auto &row : rows) {
        const fs_ops fsops = {.get_inode = toy_get_inode,
                              .futimens = row.has_futimens ? toy_futimens : nullptr};
        const file_ops fops = {.fsync = row.has_fsync ? toy_fsync : nullptr,
                               .fdatasync = row.has_fdatasync ? toy_fdatasync : nullptr};
        fs f = {.flags = row.writable ? FS_FL_RW : 0u, .fsops = &fsops};
        fs_handle h = {.fs = &f, .fops = &fops};
        const k_timespec64 times[2] = {{.tv_sec = 6}, {.tv_sec = 7}};

        calls.clear();
        EXPECT_EQ(vfs_fdatasync(&h), row.synced);
        EXPECT_EQ(vfs_futimens(&h, times), row.timed);
        EXPECT_EQ(calls, row.calls) << row.writable << row.has_fsync << row.has_fdatasync;
    }
}

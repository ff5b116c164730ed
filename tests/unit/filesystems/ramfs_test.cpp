// The in-memory filesystem's failure paths. The rest is in tests/system/guest/ramfs_test.c.

#include "mounted.h"

#include <zomek/kernel/process_mm.h>

// Drives ramfs through the VFS into failures: each operation in turn runs out of memory, and a
// mapping meets an address that is taken. After a failure, the directory, the heap and the mapped
// pages must be as they were before.
static stat64 stat_of(const char *path)
{
    stat64 st{};
    EXPECT_EQ(vfs_stat64(path, &st, KEEP_LAST_LINK), 0) << path;
    return st;
}

TEST(Ramfs, AnOperationThatRunsOutOfMemoryLeavesNothingBehind)
{
    const size_t in_use = heap_bytes_in_use;
    ASSERT_EQ(vfs_mkdir("/d", 0777), 0);
    ASSERT_EQ(open_file("/d/target", O_CREAT | O_WRONLY).write("kept"), 4);

    // The order matters: each operation that finally succeeds leaves what later ones need, such as
    // the file to link and the link to rename. min() turns the 3 bytes of a successful write into
    // the 0 that ends the retries, and lets an error through.
    int (*const operations[])() = {
        [] { return open_file("/d/file", O_CREAT | O_WRONLY).error; },
        [] { return min(open_file("/d/file", O_WRONLY).write("new"), 0); },
        [] { return open_file("/d/file", O_WRONLY | O_TRUNC).error; },
        [] { return vfs_mkdir("/d/dir", 0777); },
        [] { return vfs_symlink("file", "/d/symlink"); },
        [] { return vfs_link("/d/file", "/d/link"); },
        [] { return vfs_rename("/d/link", "/d/target"); },
    };

    for (auto operation : operations) {
        // Taken anew each time, since the operations before this one have changed the directory.
        const stat64 dir = stat_of("/d");
        fail_each_allocation(operation, [&] {
            EXPECT_EQ(stat_of("/d").st_size, dir.st_size);
            EXPECT_EQ(stat_of("/d").st_nlink, dir.st_nlink);
            EXPECT_EQ(open_file("/d/target").read(), "kept");
        });
    }

    // The rename has used up /d/link, and /d/target is now a second name of the file. Its memory
    // is freed only once both are gone.
    for (const char *path : {"/d/file", "/d/symlink", "/d/target"})
        EXPECT_EQ(vfs_unlink(path), 0);
    EXPECT_EQ(vfs_rmdir("/d/dir"), 0);
    EXPECT_EQ(vfs_rmdir("/d"), 0);
    EXPECT_EQ(heap_bytes_in_use, in_use);
}

TEST(Ramfs, AProgramsTextIsMappedHolesAndAllOrNotAtAll)
{
    open_file file("/sparse", O_CREAT | O_RDWR);
    // The file is now two pages of holes and one byte, which makes three pages.
    ASSERT_EQ(vfs_pwrite(file.h, "x", 1, 2 * PAGE_SIZE), 1);
    user_mapping um = {.h = file.h, .len = 4 * PAGE_SIZE, .vaddr = 0x1000, .prot = PROT_READ};

    // Blocks the third page, so the two holes are mapped first and have to be unmapped again.
    mapped_pages = {{0x3000, 0}};
    EXPECT_EQ(vfs_mmap(&um, nullptr, MMAP_FL_NO_REGISTER), -EADDRINUSE);
    EXPECT_EQ(mapped_pages.size(), 1u);

    mapped_pages.clear();
    EXPECT_EQ(vfs_mmap(&um, nullptr, MMAP_FL_NO_REGISTER), 0);
    // Four pages were asked for, but the one past the end of the file stays unmapped.
    EXPECT_EQ(mapped_pages.size(), 3u);
}

// The registry of drivers, and the life of a driver's area in a handle.

#include "mounted.h"

#include <zomek/kernel/fs/devfs.h>

// Registers a toy driver whose behaviour depends on the minor number, and checks what devfs makes
// of each refusal. The numbers choose a well-behaved device or the step that fails: creating the
// device, opening it or duplicating a handle. A count of living areas and the heap's use show
// whether handles give back what they took.
enum : u16 {
    GOOD,
    BLOCK,
    REFUSES_OPEN,
    REFUSES_DUP,
    NO_DEVICE,
    REFUSES_CREATION
};

// Raised by a successful open or duplication and lowered on destruction. `!++areas_alive` counts
// and gives 0, for success, in one go.
static int areas_alive;

static int create_toy_device(u16 minor, devfs_file *file, devfs_file_info *info)
{
    static constexpr file_ops no_operations = {};

    // An ordinary file is no device, so devfs must turn it down although the driver reports
    // success.
    file->type = minor == NO_DEVICE ? VFS_FILE : minor == BLOCK ? VFS_BLKDEV : VFS_CHARDEV;
    *info = {
        .fops = &no_operations,
        .create_extra = [](u16 m, void *) { return m == REFUSES_OPEN ? -EBUSY : !++areas_alive; },
        .on_dup_extra = [](u16 m, void *) { return m == REFUSES_DUP ? -EBUSY : !++areas_alive; },
        .destroy_extra = [](u16, void *) { areas_alive--; },
    };
    return minor == REFUSES_CREATION ? -ENODEV : 0;
}

TEST(Devfs, DriversGetTheLowestFreeMajorFrom900)
{
    static driver_info drivers[4];
    EXPECT_EQ(register_driver(&drivers[0], 901), 901);
    EXPECT_EQ(register_driver(&drivers[1], DEVFS_ANY_MAJOR), 900);
    // 900 and 901 are taken by now, so the search passes over both.
    EXPECT_EQ(register_driver(&drivers[2], DEVFS_ANY_MAJOR), 902);
    EXPECT_DEATH(register_driver(&drivers[3], 902), "Duplicate major number: 902");
}

TEST(Devfs, ADriverMayRefuseAtEveryStep)
{
    static driver_info toy = {.name = "toy", .create_dev_obj = create_toy_device};
    register_driver(&toy, 42);
    ASSERT_EQ(create_dev_file("good", 42, GOOD, nullptr), 0);
    ASSERT_EQ(create_dev_file("block", 42, BLOCK, nullptr), 0);
    ASSERT_EQ(create_dev_file("no_open", 42, REFUSES_OPEN, nullptr), 0);
    ASSERT_EQ(create_dev_file("no_dup", 42, REFUSES_DUP, nullptr), 0);
    // Measured once the four files exist, so that only what the failures and handles below leave
    // behind would change it.
    const size_t in_use = heap_bytes_in_use;

    take_kernel_messages();
    EXPECT_EQ(create_dev_file("bad", 43, GOOD, nullptr), -EINVAL);
    EXPECT_EQ(create_dev_file("bad", 42, REFUSES_CREATION, nullptr), -ENODEV);
    EXPECT_EQ(create_dev_file("bad", 42, NO_DEVICE, nullptr), -EINVAL);
    EXPECT_EQ(take_kernel_messages(), "ERROR: driver toy tried to create bad with type: 1\n");

    EXPECT_EQ(open_file("/dev/bad").error, -ENOENT);
    // The beginning of an existing name must not match.
    EXPECT_EQ(open_file("/dev/goo").error, -ENOENT);
    EXPECT_EQ(open_file("/dev/no_open").error, -EBUSY);
    // The first handle opens and only its copy is refused, so one area has to be destroyed here.
    EXPECT_EQ(open_file(open_file("/dev/no_dup").h).error, -EBUSY);
    {
        const open_file original("/dev/good"), copy(original.h);
        EXPECT_EQ(areas_alive, 2);
        EXPECT_EQ(original.h->fs, get_devfs());
    }
    EXPECT_EQ(areas_alive, 0);
    EXPECT_EQ(heap_bytes_in_use, in_use);

    stat64 st;
    ASSERT_EQ(vfs_stat64("/dev/block", &st, KEEP_LAST_LINK), 0);
    EXPECT_EQ(st.st_mode, S_IFBLK | 0666);
}

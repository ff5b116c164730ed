// Record locks as the heap sees them: what a change needs, and what the end of a process gives
// back. The guest suite shows the locks themselves, between real processes.

#include "lone_task.h"
#include "toy_fs.h"

// GoogleTest brings in the C library's names for these. The kernel has its own.
#undef SEEK_SET
#undef SEEK_CUR
#undef SEEK_END

#include <zomek/kernel/fs/handle.h>
#include <zomek/kernel/fs/record_lock.h>

struct RecordLock : testing::Test {
    toy_fs toy{"toy", {}};
    fs_ops ops = toy_fs::ops;
    fs_handle h{.fs = &toy};
    size_t heap_before = heap_bytes_in_use;

    void SetUp() override
    {
        ops.get_inode = [](fs_handle *h) -> vfs_inode_ptr { return &toy_fs::of(h->fs)->root; };
        toy.fsops = &ops;
        set_lone_process_pid(1);
    }

    void TearDown() override
    {
        allocations_left = -1;
        for (int pid : {1, 2}) {
            set_lone_process_pid(pid);
            release_record_locks(&h);
        }
        EXPECT_EQ(heap_bytes_in_use, heap_before);
    }

    // What the other process runs into over the whole file.
    lock_holder seen_by(int pid)
    {
        set_lone_process_pid(pid);
        const lock_holder held = find_conflicting_lock(&h, LOCK_WRITE, {0, LOCK_TO_END});
        set_lone_process_pid(3 - pid);
        return held;
    }
};

TEST_F(RecordLock, RunningOutOfMemoryChangesNothing)
{
    ASSERT_EQ(set_record_lock(&h, LOCK_WRITE, {0, 100}, false), 0);

    // Splitting the lock needs a record for its far end, and the read lock one for itself.
    for (int left : {0, 1}) {
        allocations_left = left;
        EXPECT_EQ(set_record_lock(&h, LOCK_READ, {40, 60}, false), -ENOLCK);
        const lock_holder held = seen_by(2);
        EXPECT_EQ(held.type, LOCK_WRITE);
        EXPECT_EQ(held.span.start, 0u);
        EXPECT_EQ(held.span.end, 100u);
    }

    allocations_left = 2;
    ASSERT_EQ(set_record_lock(&h, LOCK_READ, {40, 60}, false), 0);
    EXPECT_EQ(seen_by(2).span.end, 40u);
}

TEST_F(RecordLock, ALockThatIsCutUpStillGoesWhole)
{
    for (u64 start = 0; start < 100; start += 10) {
        const lock_type type = start % 20 ? LOCK_READ : LOCK_WRITE;
        ASSERT_EQ(set_record_lock(&h, type, {start, start + 5}, false), 0);
    }
    ASSERT_EQ(set_record_lock(&h, LOCK_NONE, {3, 53}, false), 0);
    ASSERT_EQ(set_record_lock(&h, LOCK_WRITE, {60, 64}, false), 0);

    set_lone_process_pid(2);
    EXPECT_EQ(set_record_lock(&h, LOCK_READ, {0, 1}, false), -EAGAIN);
    EXPECT_EQ(set_record_lock(&h, LOCK_WRITE, {70, 71}, false), -EAGAIN);
    ASSERT_EQ(set_record_lock(&h, LOCK_READ, {70, 71}, false), 0);

    set_lone_process_pid(1);
    release_record_locks(&h);
    EXPECT_EQ(seen_by(2).type, LOCK_NONE);
}

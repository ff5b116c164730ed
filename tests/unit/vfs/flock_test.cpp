// Per-file subsystem locks, and the filesystem's hook under them, which no real one fills.

#include "lone_task.h"
#include "toy_fs.h"

#include <zomek/kernel/fs/flock.h>

#include <functional>
#include <utility>

struct Flock : testing::Test {
    // Successful hooks that have not been undone yet. It is static so that the hooks, which
    // capture nothing, can reach it.
    static inline int hook_depth;
    static inline std::function<int()> during_hook;

    toy_fs toy{"toy", {}};
    fs_ops hooked_ops = toy_fs::ops;
    toy_inode file;

    void SetUp() override
    {
        hooked_ops.exlock_noblk = [](fs *, vfs_inode_ptr) {
            // std::exchange() empties during_hook before the old function runs, so an acquire()
            // made from inside it passes this hook without recursing.
            const int rc = during_hook ? std::exchange(during_hook, nullptr)() : 0;
            hook_depth += rc == 0;
            return rc;
        };
        hooked_ops.exunlock = [](fs *, vfs_inode_ptr) { return hook_depth--, 0; };
        toy.fsops = &hooked_ops;
    }

    void TearDown() override
    {
        heap_is_exhausted = false;
        EXPECT_EQ(toy.pss_lock_root, nullptr);
        EXPECT_EQ(toy.ref_count, 0);
        EXPECT_EQ(file.ref_count, 0);
        EXPECT_EQ(hook_depth, 0);
    }

    int acquire(subsystem subsys, subsys_flock **out)
    {
        return acquire_subsys_flock(&toy, &file, subsys, out);
    }
};

TEST_F(Flock, OneSubsystemSharesAndKeepsTheOtherOutUntilItsLastHolderLeaves)
{
    subsys_flock *first, *second, *other;
    ASSERT_EQ(acquire(SUBSYS_VFS, &first), 0);
    ASSERT_EQ(acquire(SUBSYS_VFS, &second), 0);
    EXPECT_EQ(first, second);
    // Two holders share one record, and only one reference to the inode is taken for both.
    EXPECT_EQ(file.ref_count, 1);

    release_subsys_flock(first);
    EXPECT_EQ(acquire(SUBSYS_EXEC, &other), -ETXTBSY);

    release_subsys_flock(second);
    ASSERT_EQ(acquire(SUBSYS_EXEC, &other), 0);
    release_subsys_flock(other);
}

TEST_F(Flock, AnAcquisitionThatIsOvertakenFindsTheWinnersRecord)
{
    for (subsystem rival : {SUBSYS_VFS, SUBSYS_EXEC}) {
        subsys_flock *winner, *late = nullptr;
        // The rival gets its lock inside the outer call's hook. If it is SUBSYS_VFS, both end up
        // with the same record; if it is SUBSYS_EXEC, the outer call fails and late stays null.
        // hook_depth passes 2 on the way, and TearDown() wants 0, so the overtaken call's hook has
        // to be undone too.
        during_hook = [&] { return acquire(rival, &winner); };

        EXPECT_EQ(acquire(SUBSYS_VFS, &late), rival == SUBSYS_VFS ? 0 : -ETXTBSY);
        EXPECT_EQ(late, rival == SUBSYS_VFS ? winner : nullptr);

        release_subsys_flock(winner);
        if (late)
            release_subsys_flock(late);
    }
}

TEST_F(Flock, FailuresKeepNothing)
{
    subsys_flock *lf;
    // A refusal does not raise hook_depth, so an exunlock after it would leave -1 for TearDown()
    // to find.
    during_hook = [] { return -EAGAIN; };
    EXPECT_EQ(acquire(SUBSYS_VFS, &lf), -EAGAIN);

    heap_is_exhausted = true;
    EXPECT_EQ(acquire(SUBSYS_VFS, &lf), -ENOMEM);
}

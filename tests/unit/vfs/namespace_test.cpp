// Path resolution and the mount table, over toy filesystems that count every lock and reference.

#include "lone_task.h"
#include "toy_fs.h"

#include <zomek/kernel/fs/mount.h>
#include <zomek/kernel/fs/resolve.h>

#include <deque>

static std::string repeat(const std::string &text, int times)
{
    return times ? text + repeat(text, times - 1) : "";
}

// Nothing is ever unmounted, so the tests share one namespace.
struct Namespace : testing::Test {
    static inline toy_fs root{"root",
                              {"d/", "d/f", "d/sub/", "d/up>..", "dev/", "mnt/", "here>.", "top>/",
                               "l1>d/f", "l2>l1", "l3>l2", "l4>l3", "loop>loop", "empty>",
                               "dangling>d/new", "d/abs>/dev/x", "d/broken>/dev/x/none/y"}};
    static inline toy_fs dev{"dev", {"x/", "x/tty", "x/in/", "x/home>/d", "x/loop>/dev/x/loop"}};
    static inline toy_fs inner{"inner", {"f"}};

    static void SetUpTestSuite()
    {
        ASSERT_EQ(mp_init(&root), 0);
        // The order matters: /dev/x/in is a directory of dev, so dev has to be mounted before
        // inner.
        ASSERT_EQ(mp_add(&dev, "/dev/"), 0);
        ASSERT_EQ(mp_add(&inner, "/dev/x/in"), 0);

        // As in the kernel, only the current directory's inode can be trusted.
        set_lone_task_cwd({&root, {.inode = &root.root.children["d"], .type = VFS_DIR}});
    }

    static std::vector<int> references()
    {
        return {root.ref_count, dev.ref_count, inner.ref_count,
                root.root.children["mnt"].ref_count};
    }

    // "DIRECTORY NAME" for an entry, with " missing" if so; "FILESYSTEM:" for a root; or the error.
    static std::string describe(const std::string &path, fs_lock_mode mode, last_link link)
    {
        // Nothing below gives the lock or the references back. That is left to the end of p's
        // life, and the checks that follow describe() in the test depend on it.
        resolved_path p;
        if (int rc = p.resolve(path.c_str(), mode, link))
            return strerrorname_np(-rc);

        EXPECT_EQ(toy_fs::of(p.fs)->lock, mode);
        const std::string dir = toy_fs::node(p.fs_path.dir_inode)->label;
        // toy_fs leaves dir_entry null both for a root and for a missing name, so exists() has to
        // tell the two apart.
        if (p.exists() && !p.fs_path.dir_entry)
            return dir;

        // last_comp is the component as it was written, so "/dev/.." comes out as "root:/dev ..":
        // the step up from the root of dev is looked up in the directory that dev is mounted on.
        const std::string name(p.last_comp, path_component_len(p.last_comp));
        return dir + " " + name + (p.exists() ? "" : " missing");
    }
};

// The rows pin two separate limits on links. Where each link leads to another, three are followed:
// /l3 goes through l3, l2 and l1 to the file, and /l4 gives ELOOP. Links met one after another
// along a path may number 40, so "here/" resolves 40 times but not 41.
TEST_F(Namespace, ResolvesAndGivesEverythingBack)
{
    const struct {
        std::string path;
        const char *expected;
        last_link link = FOLLOW_LAST_LINK;
    } rows[] = {
        {"", "ENOENT"},
        {"/", "root:"},
        {"//", "root:"},
        {"/..", "root:"},
        {"/d/../..", "root:"},
        {"f", "root:/d f"},
        {".//sub//", "root:/d sub"},
        {"f/", "ENOTDIR"},
        {"f/x", "ENOTDIR"},
        {"new", "root:/d new missing"},
        {"new//", "root:/d new missing"},
        {"new/x", "ENOENT"},
        {"new/.", "ENOENT"},
        {"...", "root:/d ... missing"},

        {"/dev", "dev:"},
        {"/dev/x/in/f", "inner: f"},
        {"/dev/..", "root:/dev .."},
        {"/dev/x/in/../tty", "dev:/x tty"},
        {"/dev/x/in/../../../d/f", "root:/d f"},

        {"/l1", "root: l1", KEEP_LAST_LINK},
        {"/l1/", "ENOTDIR", KEEP_LAST_LINK},
        {"up/d/up/l1", "root:/d f"},
        {"/l3", "root:/d f"},
        {"/l4", "ELOOP"},
        {"/loop", "ELOOP"},
        {"/top", "root:"},
        {"/empty", "ENOENT"},
        {"/dangling", "root:/d new missing"},
        {"/dangling/x", "ENOENT"},
        {"/" + repeat("here/", 40) + "d", "root: d"},
        {"/" + repeat("here/", 41) + "d", "ELOOP"},

        // Links that change filesystem, and then succeed or fail there.
        {"abs/tty", "dev:/x tty"},
        {"abs/home/f", "root:/d f"},
        {"broken/z", "ENOENT"},
        {"abs/tty/z", "ENOTDIR"},
        {"abs/loop/z", "ELOOP"},
    };

    const auto before = references();
    for (const auto &row : rows) {
        // Errors are tried in both modes as well, since a failed resolution has to unlock in the
        // mode in which it locked.
        for (fs_lock_mode mode : {FS_LOCK_SHARED, FS_LOCK_EXCLUSIVE}) {
            SCOPED_TRACE(row.path);
            EXPECT_EQ(describe(row.path, mode, row.link), row.expected);
            EXPECT_EQ(toy_fs::locks_held, 0);
            EXPECT_EQ(references(), before);
        }
    }
}

TEST_F(Namespace, RefusedMountsKeepNothing)
{
    // The fillers stay mounted after the test, so they must outlive it, and a deque does not move
    // its elements as it grows.
    static std::deque<toy_fs> fillers;
    // These 14 join dev and inner. With 16 filesystems mounted besides the root, the next one gets
    // -EMFILE.
    for (int i = 2; i < 16; i++) {
        root.add("m" + std::to_string(i) + "/");
        toy_fs &filler = fillers.emplace_back("filler", std::vector<std::string>{});
        ASSERT_EQ(mp_add(&filler, ("/m" + std::to_string(i)).c_str()), 0);
    }

    toy_fs spare{"spare", {}};
    const auto before = references();

    // The table is already full, so the first five calls also show that their own errors win over
    // -EMFILE. "/none/x" fails in resolution, while "/none" resolves to a missing name, which is
    // no directory.
    EXPECT_EQ(mp_add(&spare, "/none/x"), -ENOENT);
    EXPECT_EQ(mp_add(&spare, "/none"), -ENOTDIR);
    EXPECT_EQ(mp_add(&spare, "/d/f"), -ENOTDIR);
    EXPECT_EQ(mp_add(&spare, "/dev"), -EBUSY);
    EXPECT_EQ(mp_add(&dev, "/mnt"), -EPERM);
    EXPECT_EQ(mp_add(&spare, "/mnt"), -EMFILE);

    EXPECT_EQ(references(), before);
    EXPECT_EQ(spare.ref_count, 0);
    EXPECT_EQ(toy_fs::locks_held, 0);
}

TEST_F(Namespace, SyncReachesEachWritableFilesystemOnce)
{
    // The constructor set FS_FL_RW, and without it dev has to be passed over. The counts run from
    // the start of the program, so no sync may come before this one.
    dev.flags = 0;
    vfs_sync();
    EXPECT_EQ((std::vector{root.syncs, dev.syncs, inner.syncs}), (std::vector{1, 0, 1}));
}

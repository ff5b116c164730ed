// The FAT reader on images made by hand. Those made by real tools are in tests/system/test_fat.py.

#include "toy_volume.h"

#include <zomek/common/errno.h>

#include <gtest/gtest.h>

using names = std::vector<std::string>;

// Ends with "EIO" when the walk does.
static names list(const fat_image &img, u32 cluster = 0)
{
    names found;
    fat_walk_long_name_ctx ctx;
    // The callback gives 0 to keep the walk going. Its long name is null when there is none or
    // when it was rejected, and then the short name is used.
    const int rc = fat_walk(img, &ctx, cluster, [&](fat_entry *e, const char *long_name) {
        char short_name[FAT_SHORT_NAME_SIZE];
        fat_get_short_name(e, short_name);
        found.push_back(long_name ? long_name : short_name);
        return 0;
    });

    // What was found before the error stays in the list, ahead of the mark.
    if (rc == -EIO)
        found.push_back("EIO");
    return found;
}

static std::string contents(const fat_image &img, const char *path)
{
    std::string text(64 * KB, '\0');
    const fat_entry *e = fat_search_entry(img, path, nullptr);
    // The read happens while the new size is being worked out, so it still has the whole 64 KB;
    // only then is the text cut to what was read. A missing file gives an empty text.
    text.resize(e ? fat_read_whole_file(img, e, text.data(), text.size()) : 0);
    return text;
}

static std::string letters(size_t size)
{
    // The same pattern as toy_volume::put_file() writes: 1535 bytes are 512 a's, 512 b's and 511
    // c's.
    std::string text;
    for (size_t i = 0; i < size; i++)
        text += 'a' + i / toy_volume::SECTOR;
    return text;
}

TEST(FatVolume, TheClusterCountDecidesTheVariant)
{
    // The pairs lie on both sides of the limits, 4085 and 65525. The layout asked for does not
    // matter, since a volume laid out as FAT16 with 4084 clusters counts as FAT12.
    EXPECT_EQ(fat_get_type(toy_volume(fat16_type, 4084).hdr()), fat12_type);
    EXPECT_EQ(fat_get_type(toy_volume(fat16_type, 4085).hdr()), fat16_type);
    EXPECT_EQ(fat_get_type(toy_volume(fat16_type, 65524).hdr()), fat16_type);
    EXPECT_EQ(fat_get_type(toy_volume(fat32_type, 65525).hdr()), fat32_type);
}

TEST(FatVolume, ABadBootSectorIsRefused)
{
    // Each function spoils one field of a good FAT32 header. A 16-bit sector count that is not
    // zero takes precedence over the 32-bit one, so 1000 or 9000 there shrinks the volume. The
    // root cluster 1000 lies past the 24 clusters that the image holds.
    const struct {
        void (*spoil)(fat_hdr *);
        const char *flaw;
    } cases[] = {
        {[](fat_hdr *h) { h->BPB_BytsPerSec = 0; }, "bad sector size"},
        {[](fat_hdr *h) { h->BPB_BytsPerSec = 768; }, "bad sector size"},
        {[](fat_hdr *h) { h->BPB_SecPerClus = 0; }, "bad cluster size"},
        {[](fat_hdr *h) { h->BPB_NumFATs = 0; }, "its areas do not add up"},
        {[](fat_hdr *h) { h->BPB_FATSz32 = 0xFFFFFFFF; }, "its areas do not add up"},
        {[](fat_hdr *h) { h->BPB_TotSec16 = 1000; }, "FAT12 is not supported"},
        {[](fat_hdr *h) { h->BPB_TotSec16 = 9000; }, "too few clusters for FAT32"},
        {[](fat_hdr *h) { h->BPB_TotSec32 *= 2; }, "its FAT is too small"},
        {[](fat_hdr *h) { h->BPB_BytsPerSec = 1024; }, "it ends before its data area"},
        {[](fat_hdr *h) { h->BPB_RootClus = 1000; }, "its root directory is missing"},
    };

    for (const auto &c : cases) {
        toy_volume v(fat32_type);
        c.spoil(v.hdr());
        EXPECT_STREQ(fat_image_init(&v.img, v.bytes.data(), v.bytes.size()), c.flaw);
    }
}

TEST(FatVolume, TheTopBitsOfAFat32EntryAreNeitherReadNorWritten)
{
    toy_volume v(fat32_type);
    // A reference into the FAT itself, to see and set the bits that the accessors hide.
    u32 &raw = *static_cast<u32 *>(fat_get_entry_ptr(v.img, 0, 5));

    raw = 0x1FFFFFF8;
    EXPECT_EQ(fat_read_fat_entry(v.img, 0, 5), 0x0FFFFFF8u);
    v.link(5, 6);
    // Writing 6 over 0x1FFFFFF8 must keep the top 1.
    EXPECT_EQ(raw, 0x10000006u);
}

TEST(FatNames, ALongNameIsUsedOnlyWhenItIsSound)
{
    const std::u16string longest(255, 'x');
    const struct {
        std::u16string long_name;
        // The short name whose checksum goes into the long name's pieces. The last case uses
        // another file's, so its long name must be ignored.
        const char *made_for;
        std::string shown;
    } cases[] = {
        {u"thirteen.char", "SHORT   TXT", "thirteen.char"},
        {u"Mixed-Case_and+more.than.one.piece", "SHORT   TXT",
         "Mixed-Case_and+more.than.one.piece"},
        {longest, "SHORT   TXT", std::string(255, 'x')},
        {longest + u"x", "SHORT   TXT", "SHORT.TXT"},
        {u"with space", "SHORT   TXT", "SHORT.TXT"},
        {u"a/b", "SHORT   TXT", "SHORT.TXT"},
        {u"wide\u0141", "SHORT   TXT", "SHORT.TXT"},
        {u"orphan", "OTHER   TXT", "SHORT.TXT"},
    };

    for (const auto &c : cases) {
        // "thirteen.char" fills its one piece exactly, with no room for a terminator, and 255
        // characters are the most that are accepted.
        toy_volume v(fat16_type);
        fat_entry *at = v.root;
        v.put_long_name(at, c.long_name, c.made_for);
        v.put_entry(at, "SHORT   TXT");
        EXPECT_EQ(list(v.img), names{c.shown});
    }
}

TEST(FatNames, AWalkPassesOverWhatIsNoFile)
{
    toy_volume v(fat16_type);
    fat_entry *at = v.root;
    v.put_entry(at, "LABEL      ", FAT_ATTR_VOLUME_ID);
    // The flags lower the base and the extension separately, hence "both.low" but "ONLY.ext".
    v.put_entry(at, "BOTH    LOW")->DIR_NTRes = FAT_NTRES_LOWER_BASE | FAT_NTRES_LOWER_EXT;
    v.put_entry(at, "ONLY    EXT")->DIR_NTRes = FAT_NTRES_LOWER_EXT;

    // A rename that kept the short name, and so its checksum.
    fat_entry *old = at;
    v.put_long_name(at, u"before", "SAME~1     ");
    v.put_entry(at, "SAME~1     ");
    // Marks the long name's single piece and the short entry as deleted. The checksum in the old
    // piece still fits the new entry, so only the mark keeps "before" from being taken for its
    // name.
    old[0].DIR_Name[0] = old[1].DIR_Name[0] = FAT_NAME_DELETED;
    v.put_long_name(at, u"after", "SAME~1     ");
    v.put_entry(at, "SAME~1     ");

    // Leaves an entry of zeros, which ends the directory, so the one after it must not be listed.
    at++;
    v.put_entry(at, "PAST    END");
    EXPECT_EQ(list(v.img), (names{"both.low", "ONLY.ext", "after"}));
}

// The sample tree on both variants. Each test has a volume of its own and may damage it.
struct FatTree : testing::TestWithParam<fat_type> {
    toy_volume v{GetParam()};

    FatTree() { v.put_sample_tree(); }

    void expect_whole()
    {
        // The paths go through "." and "..", so that wrong dot entries would be noticed too.
        EXPECT_EQ(contents(v.img, "/README.TXT"), letters(3 * 512 - 1));
        EXPECT_EQ(contents(v.img, "/DIR/./SUB/../Long-Name.text"), letters(511));
        EXPECT_EQ(contents(v.img, "/DIR/../DIR/SUB/./DEEP"), letters(2 * 512 - 1));
    }
};

INSTANTIATE_TEST_SUITE_P(, FatTree, testing::Values(fat16_type, fat32_type));

TEST_P(FatTree, SearchesByPath)
{
    expect_whole();

    // Short names match in either case, long ones only as written, and a file with a long name is
    // not found by its short one. A slash after a file gives ENOTDIR, but a further name after
    // that slash gives ENOENT.
    const std::pair<const char *, int> cases[] = {
        {"/", 0},
        {"/dir/sub/", 0},
        {"/ReadMe.txt", 0},
        {"/README.TX", -ENOENT},
        {"/README.TXTX", -ENOENT},
        {"/DIR/long-name.text", -ENOENT},
        {"/DIR/LONG-N~1.TEX", -ENOENT},
        {"/README.TXT/", -ENOTDIR},
        {"/README.TXT/x", -ENOENT},
    };
    for (const auto &[path, expected] : cases) {
        // Starts with a value that no case expects, so a search that left it alone would fail.
        int error = 1;
        EXPECT_EQ(fat_search_entry(v.img, path, &error) != nullptr, expected == 0) << path;
        EXPECT_EQ(error, expected) << path;
    }
}

TEST_P(FatTree, ADamagedChainGivesOnlyWhatLiesBeforeTheDamage)
{
    // The mark of a bad cluster. One more is the lowest value that ends a chain.
    const u32 bad = GetParam() == fat16_type ? 0xFFF7 : 0x0FFFFFF7;

    // README.TXT lies in clusters 9, 5 and 20.
    const std::pair<u32, size_t> after_cluster_5[] = {
        {bad + 1, 1024}, {1, 1024}, {2 + toy_volume::CLUSTERS, 1024}, {0, 512}, {bad, 512}, {9, 0},
    };
    for (const auto &[value, readable] : after_cluster_5) {
        v.link(5, value);
        EXPECT_EQ(contents(v.img, "/README.TXT"), letters(readable)) << value;
    }

    // The directory's second cluster now leads back to its first, so a walk that did not notice
    // would go round for ever.
    v.link(13, 12);
    EXPECT_EQ(list(v.img, 12), names{"EIO"});
    EXPECT_EQ(list(v.img, 1000), names{"EIO"});
}

TEST_P(FatTree, CompactionLeavesNoGapAndMendsTheDotEntries)
{
    ASSERT_EQ(fat_compact_clusters(v.img), 0);
    // The first free cluster must lie right where the used part ends.
    EXPECT_EQ(fat_get_first_free_cluster_off(v.img), fat_calculate_used_bytes(v.img));

    // Whatever still points at a freed cluster must not find its old contents there.
    const size_t end = fat_calculate_used_bytes(v.img) - toy_volume::SECTOR;
    std::fill(v.bytes.begin() + end, v.bytes.end(), 0);
    expect_whole();
}

TEST_P(FatTree, CompactionStopsAtADirectoryThatContainsItself)
{
    // SUB now starts at cluster 12, which is where its parent DIR starts.
    fat_set_first_cluster(fat_search_entry(v.img, "/DIR/SUB", nullptr), 12);
    EXPECT_EQ(fat_compact_clusters(v.img), -EIO);
}

TEST_P(FatTree, RealigningNeedsASparePageAndKeepsEveryCluster)
{
    const size_t size = v.bytes.size();
    const size_t needed = fat_calculate_used_bytes(v.img) + 4096;
    v.bytes.resize(needed);
    // Resizing may have moved the bytes, so the image has to be set up again before its pointers
    // are used. It keeps the old size, because the added room is spare and not part of the volume.
    ASSERT_EQ(fat_image_init(&v.img, v.bytes.data(), size), nullptr);

    const std::vector<u8> before = v.bytes;
    // One byte too little must be refused before anything is moved.
    EXPECT_FALSE(fat_align_first_data_sector(&v.img, 4096, needed - 1));
    EXPECT_TRUE(v.bytes == before);

    ASSERT_TRUE(fat_align_first_data_sector(&v.img, 4096, needed));
    // The offset within the image is what gets aligned, as the vector itself may start anywhere.
    EXPECT_EQ((v.img.data - v.bytes.data()) % 4096, 0);
    expect_whole();

    // The volume has the fewest clusters that its variant allows.
    EXPECT_EQ(fat_get_type(v.hdr()), GetParam());
}

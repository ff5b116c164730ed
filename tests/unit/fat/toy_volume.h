// A small FAT image built by hand, for cases that no formatting tool would make.

#pragma once

#include <zomek/common/fat32_base.h>
#include <zomek/common/string.h>

#include <string>
#include <vector>

// One sector to a cluster, and cut short after CLUSTERS of them. Its data area is not page-aligned.
struct toy_volume {
    static constexpr u32 SECTOR = 512;
    static constexpr u32 CLUSTERS = 24;
    // The first cluster that holds data, as 0 and 1 are reserved.
    static constexpr u32 FAT32_ROOT = 2;

    // Both `img` and `root` point into these bytes. Whoever resizes them must call
    // fat_image_init() again.
    std::vector<u8> bytes;
    fat_image img;
    fat_entry *root; // its first entry

    // Takes the fewest clusters with which a volume still counts as the given variant.
    explicit toy_volume(fat_type type) : toy_volume(type, type == fat16_type ? 4085 : 65525) {}

    toy_volume(fat_type type, u32 cluster_count)
    {
        fat_hdr h = {.BPB_BytsPerSec = SECTOR, .BPB_SecPerClus = 1, .BPB_RsvdSecCnt = 2};
        h.BPB_NumFATs = 1;
        h.BPB_RootEntCnt = type == fat16_type ? 32 : 0;
        // Two entries more than there are clusters, for the reserved 0 and 1. This has to be set
        // before the first data sector is asked for, because the FAT lies in front of it.
        h.BPB_FATSz32 = div_round_up((cluster_count + 2) * type, SECTOR);
        h.BPB_TotSec32 = fat_get_first_data_sector(&h) + cluster_count;
        h.BPB_RootClus = FAT32_ROOT;

        // The header claims the full number of clusters, which decides the variant, but only the
        // first 24 get any bytes.
        bytes.resize((fat_get_first_data_sector(&h) + CLUSTERS) * SECTOR);
        memcpy(bytes.data(), &h, sizeof(h));
        // A header that is refused, as with 4084 clusters, leaves `root` unset, and then only
        // hdr() and `bytes` are of use.
        if (fat_image_init(&img, bytes.data(), bytes.size()))
            return;

        u32 cluster;
        root = fat_get_rootdir(img, &cluster);
        // Gives the reserved entries values other than zero, so that they do not look free.
        chain({0, 1});
        // Zero means that the root has a fixed area instead of clusters, as in FAT16.
        if (cluster)
            chain({cluster});
    }

    fat_hdr *hdr() { return reinterpret_cast<fat_hdr *>(bytes.data()); }
    void link(u32 cluster, u32 value) { fat_write_fat_entry(img, 0, cluster, value); }

    // Gives the first cluster.
    u32 chain(const std::vector<u32> &clusters)
    {
        const u32 end_of_chain = img.type == fat16_type ? 0xFFFF : 0x0FFFFFFF;
        // {9, 5, 20} links 9 to 5 and 5 to 20, and then ends at 20. The list must not be empty.
        for (size_t i = 0; i < clusters.size(); i++)
            link(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : end_of_chain);
        return clusters[0];
    }

    // These three write at `at` and move it on.

    static void put_long_name(fat_entry *&at, const std::u16string &name, const char *short_name)
    {
        // Where the 13 UTF-16 units of a piece lie in its 32 bytes. Some offsets are odd, hence
        // the memcpy() below.
        static constexpr u8 offsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

        // The pieces are stored last first, right before the short entry: 14 characters give piece
        // 2 and then piece 1.
        for (size_t piece = div_round_up<size_t>(name.size(), 13); piece-- > 0;) {
            auto *raw = reinterpret_cast<u8 *>(at++);
            raw[0] = piece + 1;
            raw[11] = FAT_ATTR_LONG_NAME;
            raw[13] = shortname_checksum(reinterpret_cast<const u8 *>(short_name));

            for (size_t i = 0, n = piece * 13; i < 13; i++, n++) {
                // At n == size() the string gives its terminating zero, and after that comes
                // padding. "before" takes six units, one zero and six of 0xFFFF, while 13
                // characters leave room for neither.
                const u16 c = n <= name.size() ? name[n] : 0xFFFF;
                memcpy(raw + offsets[i], &c, sizeof(c));
            }
        }
    }

    static fat_entry *put_entry(fat_entry *&at, const char *name, u8 attr = 0, u32 cluster = 0)
    {
        // The name must have the full 11 characters, padded with spaces and without a dot, since
        // that many are copied whatever its length.
        memcpy(at->DIR_Name, name, sizeof(at->DIR_Name));
        at->DIR_Attr = attr;
        fat_set_first_cluster(at, cluster);
        return at++;
    }

    // Each cluster is filled with a letter of its own, from 'a' on.
    fat_entry *put_file(fat_entry *&at, const char *name, const std::vector<u32> &clusters)
    {
        for (size_t i = 0; i < clusters.size(); i++)
            memset(fat_get_pointer_to_cluster_data(img, clusters[i]), 'a' + i, SECTOR);

        fat_entry *e = put_entry(at, name, 0, chain(clusters));
        // One byte short of full, so that a reader which ignored the size would give too much:
        // three clusters make 1535.
        e->DIR_FileSize = clusters.size() * SECTOR - 1;
        return e;
    }

    // Gives the place after the new directory's "..".
    fat_entry *put_dir(fat_entry *&at, const char *name, const std::vector<u32> &clusters,
                       u32 parent)
    {
        put_entry(at, name, FAT_ATTR_DIRECTORY, chain(clusters));

        auto *inner =
            reinterpret_cast<fat_entry *>(fat_get_pointer_to_cluster_data(img, clusters[0]));
        put_entry(inner, ".          ", FAT_ATTR_DIRECTORY, clusters[0]);
        // For a directory in the root the parent is 0, even where the root has a cluster of its
        // own.
        put_entry(inner, "..         ", FAT_ATTR_DIRECTORY, parent);
        return inner;
    }

    // /README.TXT, /DIR/Long-Name.text and /DIR/SUB/DEEP, scattered over the clusters.
    void put_sample_tree()
    {
        fat_entry *at = root;
        // Neither in order nor adjacent, so that following the links matters and compaction has
        // something to move.
        put_file(at, "README  TXT", {9, 5, 20});

        // The six entries fit into cluster 12, and 13 stays empty but belongs to the chain.
        fat_entry *in_dir = put_dir(at, "DIR        ", {12, 13}, 0);
        put_long_name(in_dir, u"Long-Name.text", "LONG-N~1TEX");
        put_file(in_dir, "LONG-N~1TEX", {7});

        fat_entry *in_sub = put_dir(in_dir, "SUB        ", {16}, 12);
        put_file(in_sub, "DEEP       ", {18, 17});
    }
};

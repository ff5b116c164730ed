// The reader of FAT16 and FAT32 images that lie whole in memory. It works in place and never
// allocates.
//
// The image is not trusted: whatever it holds, nothing outside it is touched, every walk ends,
// and damage is reported as -EIO.

#pragma once

#include <zomek/common/assert.h>
#include <zomek/common/fat_format.h>

// An image whose boot sector has been checked.
struct fat_image {
    fat_hdr *hdr;
    size_t size; // may stop short of the volume's end: free clusters need not be there
    fat_type type;
    u32 cluster_size;
    u32 cluster_end; // the clusters below this number exist and lie whole within `size`
    u8 *data;        // the first cluster
};

// Null when the image can be read; otherwise what is wrong with it, as words for a message.
[[nodiscard]] const char *fat_image_init(fat_image *img, void *start, size_t size);

// Clusters and their chains

inline bool fat_has_cluster(const fat_image &img, u32 cluster)
{
    return cluster >= FAT_FIRST_CLUSTER && cluster < img.cluster_end;
}

inline u8 *fat_get_pointer_to_cluster_data(const fat_image &img, u32 cluster)
{
    ASSERT(fat_has_cluster(img, cluster));
    return img.data + size_t{cluster - FAT_FIRST_CLUSTER} * img.cluster_size;
}

// fatN chooses the copy of the FAT.
void *fat_get_entry_ptr(const fat_image &img, u32 fatN, u32 cluster);
u32 fat_read_fat_entry(const fat_image &img, u32 fatN, u32 cluster);
void fat_write_fat_entry(const fat_image &img, u32 fatN, u32 cluster, u32 value);

inline u32 fat_next_cluster(const fat_image &img, u32 cluster)
{
    return fat_read_fat_entry(img, 0, cluster);
}

// A chain is measured before it is followed; its first `length` clusters then need no checks.
struct fat_chain {
    u32 length; // up to the end or to the damage; 0 for a chain that loops
    bool damaged;
};

fat_chain fat_measure_chain(const fat_image &img, u32 first_cluster);

// The file's size, or less where its chain falls short of that.
u32 fat_get_readable_size(const fat_image &img, const fat_entry *e);

// Gives the number of bytes copied.
size_t fat_read_whole_file(const fat_image &img, const fat_entry *e, void *buf, size_t size);

// Names

constexpr size_t FAT_SHORT_NAME_SIZE = 13; // "FILENAME.EXT" and its NUL
constexpr int FAT_LONG_NAME_MAX = 255;

// The pieces of a long name met so far.
struct fat_walk_long_name_ctx {
    bool is_valid;
    char lname_buf[FAT_LONG_NAME_MAX + 1]; // reversed until the name is finished
    s16 lname_sz;
    s16 lname_chksum; // -1 between names
};

void fat_get_short_name(const fat_entry *e, char name[FAT_SHORT_NAME_SIZE]);
u8 shortname_checksum(const u8 name[11]);
bool fat32_is_valid_filename_character(char c);

void fat_forget_long_name(fat_walk_long_name_ctx *ctx);
void fat_handle_long_dir_entry(fat_walk_long_name_ctx *ctx, const fat_long_entry *le);

// Null when the entry has no usable long name, and is known by its short one.
const char *finalize_long_name(fat_walk_long_name_ctx *ctx, const fat_entry *e);

// Directories. Each is named by its first cluster; 0 names the root.

// The root's first entry. *cluster is 0 on FAT16, whose root lies outside the data area.
fat_entry *fat_get_rootdir(const fat_image &img, u32 *cluster);

struct fat_walk_params {
    const fat_image *img;
    fat_walk_long_name_ctx *ctx; // null: long names are not wanted
    int (*cb)(fat_entry *e, const char *long_name, void *arg);
    void *arg;
};

// Calls back for each file and subdirectory, until a call gives non-zero. 0 or -EIO.
[[nodiscard]] int fat_walk(const fat_walk_params *p, u32 cluster);

// The same, with a lambda: visit(entry, long_name).
template <typename Visit>
[[nodiscard]] int fat_walk(const fat_image &img, fat_walk_long_name_ctx *ctx, u32 cluster,
                           Visit visit)
{
    const auto call = [](fat_entry *e, const char *long_name, void *arg) -> int {
        return (*static_cast<Visit *>(arg))(e, long_name);
    };
    const fat_walk_params params = {&img, ctx, call, &visit};
    return fat_walk(&params, cluster);
}

// A long name must match exactly, a short one in any case. 0, -ENOENT or -EIO.
[[nodiscard]] int fat_search_dir(const fat_image &img, u32 cluster, const char *name, size_t len,
                                 fat_entry **found);

// *err, when asked for, is 0, -ENOENT, -ENOTDIR or -EIO. "/" gives fat_get_rootdir().
fat_entry *fat_search_entry(const fat_image &img, const char *abspath, int *err);

// Rearranging an image. The two offsets include one sector of slack, so they may lie past its end.

u64 fat_get_first_free_cluster_off(const fat_image &img);
u64 fat_calculate_used_bytes(const fat_image &img);

// Moves files and subdirectories down into free clusters, so that the image can be cut short.
// Only the first FAT is kept up to date. 0 or -EIO.
[[nodiscard]] int fat_compact_clusters(const fat_image &img);

bool fat_is_first_data_sector_aligned(const fat_hdr *hdr, u32 page_size);

// Grows the reserved area until the clusters start on a page boundary. The image's buffer has
// `capacity` bytes; false, with nothing changed, unless a page of it is spare after the used bytes.
[[nodiscard]] bool fat_align_first_data_sector(fat_image *img, u32 page_size, size_t capacity);

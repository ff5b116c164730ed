// The boot sector, the allocation table and the chains of clusters that it describes.

#include <zomek/common/fat32_base.h>
#include <zomek/common/string.h>

#include <bit>

// Checks a volume's boot sector once and keeps the layout in a fat_image, on which the other
// functions then rely. Table entries are found from the cluster number and the entry's width, and
// following them gives a chain. A chain is measured before its data is read, which settles how
// many clusters can be followed without meeting a loop, a free cluster or one outside the image.
constexpr u32 MIN_SECTOR_SIZE = 512;
constexpr u32 MAX_SECTOR_SIZE = 4096;
constexpr u32 FAT32_RESERVED_BITS = 0xF0000000;

static const char *check_boot_sector(const fat_hdr *h, size_t size)
{
    if (size < MIN_SECTOR_SIZE)
        return "it has no boot sector";

    const u32 bps = h->BPB_BytsPerSec;
    if (!std::has_single_bit(bps) || bps < MIN_SECTOR_SIZE || bps > MAX_SECTOR_SIZE)
        return "bad sector size";
    if (!std::has_single_bit(h->BPB_SecPerClus))
        return "bad cluster size";
    // The data area may start at the very end of the volume, but not past it.
    if (!h->BPB_RsvdSecCnt || !h->BPB_NumFATs || fat_get_first_data_sector(h) > fat_get_TotSec(h))
        return "its areas do not add up";

    const fat_type ft = fat_get_type(h);
    if (ft == fat12_type)
        return "FAT12 is not supported";
    if (ft == fat16_type && !h->BPB_RootEntCnt)
        return "too few clusters for FAT32";
    // The type's value is also the size of a table entry in bytes. Clusters are numbered from
    // FAT_FIRST_CLUSTER, so the table needs entries for the numbers below it too.
    if ((u64{fat_get_cluster_count(h)} + FAT_FIRST_CLUSTER) * ft > u64{fat_get_FATSz(h)} * bps)
        return "its FAT is too small";
    if (fat_get_first_data_sector(h) * bps > size)
        return "it ends before its data area";
    return nullptr;
}

const char *fat_image_init(fat_image *img, void *start, size_t size)
{
    auto *h = static_cast<fat_hdr *>(start);
    if (const char *flaw = check_boot_sector(h, size))
        return flaw;

    const size_t data_off = fat_get_first_data_sector(h) * h->BPB_BytsPerSec;
    const size_t clusters_present = (size - data_off) / fat_get_cluster_size(h);
    // An image may be cut short: only clusters that lie wholly in the buffer count, and
    // cluster_end is one past the last of them.
    const u32 clusters = min<size_t>(fat_get_cluster_count(h), clusters_present);

    *img = {
        .hdr = h,
        .size = size,
        .type = fat_get_type(h),
        .cluster_size = fat_get_cluster_size(h),
        .cluster_end = FAT_FIRST_CLUSTER + clusters,
        .data = static_cast<u8 *>(start) + data_off,
    };

    // *img is already filled in here, so only a null result tells that it may be used.
    if (img->type == fat32_type && !fat_has_cluster(*img, h->BPB_RootClus))
        return "its root directory is missing";
    return nullptr;
}

void *fat_get_entry_ptr(const fat_image &img, u32 fatN, u32 cluster)
{
    fat_hdr *h = img.hdr;
    const fat_type ft = img.type;
    ASSERT(ft == fat16_type || ft == fat32_type);
    ASSERT(fatN < h->BPB_NumFATs);

    const size_t first_sector = h->BPB_RsvdSecCnt + size_t{fatN} * fat_get_FATSz(h);
    return reinterpret_cast<u8 *>(h) + first_sector * h->BPB_BytsPerSec + size_t{cluster} * ft;
}

u32 fat_read_fat_entry(const fat_image &img, u32 fatN, u32 cluster)
{
    void *entry = fat_get_entry_ptr(img, fatN, cluster);
    if (img.type == fat16_type)
        return *static_cast<u16 *>(entry);
    // The top four bits of a FAT32 entry are not part of the cluster number.
    return *static_cast<u32 *>(entry) & ~FAT32_RESERVED_BITS;
}

// Changes one copy of the table; the others are the caller's to keep in step.
void fat_write_fat_entry(const fat_image &img, u32 fatN, u32 cluster, u32 value)
{
    void *entry = fat_get_entry_ptr(img, fatN, cluster);
    if (img.type == fat16_type) {
        ASSERT((value & 0xFFFF0000U) == 0);
        *static_cast<u16 *>(entry) = value;
    } else {
        ASSERT((value & 0xF0000000U) == 0);
        u32 &word = *static_cast<u32 *>(entry);
        // The reserved bits keep the value they had on disk.
        word = (word & FAT32_RESERVED_BITS) | value;
    }
}

// With 5 -> 6 -> end the result is {2, false}. If the entry of 6 reads as free, 6 does not belong
// to the chain, and the result is {1, true}. An empty file's cluster 0 gives {0, true}.
fat_chain fat_measure_chain(const fat_image &img, u32 cluster)
{
    for (u32 length = 0; length <= img.cluster_end - FAT_FIRST_CLUSTER; length++) {
        if (!fat_has_cluster(img, cluster))
            return {length, true};

        cluster = fat_next_cluster(img, cluster);
        if (cluster == FAT_FREE_CLUSTER || fat_is_bad_cluster(img.type, cluster))
            return {length, true};
        if (fat_is_end_of_clusterchain(img.type, cluster))
            return {length + 1, false};
    }
    return {0, true}; // more links than there are clusters: a loop
}

u32 fat_get_readable_size(const fat_image &img, const fat_entry *e)
{
    const fat_chain chain = fat_measure_chain(img, fat_get_first_cluster(e));
    // The size in the entry may claim more than the chain holds. Computing in 64 bits keeps the
    // product from wrapping.
    return min<u64>(fat_get_file_size(e), u64{chain.length} * img.cluster_size);
}

size_t fat_read_whole_file(const fat_image &img, const fat_entry *e, void *buf, size_t size)
{
    u32 cluster = fat_get_first_cluster(e);
    // This limit ensures that each cluster the loop copies from is in the measured chain.
    size = min<size_t>(size, fat_get_readable_size(img, e));

    for (size_t done = 0; done < size; done += img.cluster_size) {
        // The last piece may be shorter than a cluster, so buf needs no room beyond size.
        memcpy(static_cast<u8 *>(buf) + done, fat_get_pointer_to_cluster_data(img, cluster),
               min<size_t>(size - done, img.cluster_size));
        cluster = fat_next_cluster(img, cluster);
    }
    return size;
}

// Shifting an image's data area onto a page boundary, so that its clusters can be mapped.

#include <zomek/common/fat32_base.h>
#include <zomek/common/string.h>

u64 fat_calculate_used_bytes(const fat_image &img)
{
    const fat_hdr *h = img.hdr;

    for (u32 end = FAT_FIRST_CLUSTER + fat_get_cluster_count(h); end > 0; end--) {
        const u32 value = fat_read_fat_entry(img, 0, end - 1);
        if (value != FAT_FREE_CLUSTER && !fat_is_bad_cluster(img.type, value))
            return (fat_get_sector_for_cluster(h, max(end, FAT_FIRST_CLUSTER)) + 1) *
                   h->BPB_BytsPerSec;
    }
    return 0;
}

bool fat_is_first_data_sector_aligned(const fat_hdr *hdr, u32 page_size)
{
    return is_aligned(fat_get_first_data_sector(hdr) * hdr->BPB_BytsPerSec, page_size);
}

// The volume grows with its reserved area. Otherwise it would lose its last cluster, and with it
// perhaps its variant.
static bool add_reserved_sectors(fat_hdr *h, u32 count)
{
    u16 reserved;
    u32 total;
    if (add_overflows(h->BPB_RsvdSecCnt, count, &reserved) ||
        add_overflows(fat_get_TotSec(h), count, &total))
        return false;

    const bool narrow = h->BPB_TotSec16 && total <= UINT16_MAX;
    h->BPB_RsvdSecCnt = reserved;
    h->BPB_TotSec16 = narrow ? total : 0;
    h->BPB_TotSec32 = narrow ? 0 : total;
    return true;
}

bool fat_align_first_data_sector(fat_image *img, u32 page_size, size_t capacity)
{
    fat_hdr *hdr = img->hdr;
    u8 *start = reinterpret_cast<u8 *>(hdr);
    const u32 bps = hdr->BPB_BytsPerSec;
    ASSERT((page_size % bps) == 0);
    ASSERT(!fat_is_first_data_sector_aligned(hdr, page_size));

    const size_t data_off = img->data - start;
    const size_t fats_off = size_t{hdr->BPB_RsvdSecCnt} * bps;
    const u32 rem = page_size - data_off % page_size;
    const u64 used = max<u64>(fat_calculate_used_bytes(*img), data_off);
    if (used + page_size > capacity)
        return false;

    // Clusters past the used bytes may now end outside the buffer; FAT32's root must not.
    const size_t new_size = min(img->size + rem, capacity);
    const size_t clusters = (new_size - data_off - rem) / img->cluster_size;
    const u32 cluster_end = min<size_t>(img->cluster_end, FAT_FIRST_CLUSTER + clusters);
    if (img->type == fat32_type && hdr->BPB_RootClus >= cluster_end)
        return false;

    if (!add_reserved_sectors(hdr, rem / bps))
        return false;
    ASSERT(fat_is_first_data_sector_aligned(hdr, page_size));

    memmove(start + fats_off + rem, start + fats_off, used - fats_off);
    bzero(start + fats_off, rem);

    img->size = new_size;
    img->cluster_end = cluster_end;
    img->data += rem;
    return true;
}

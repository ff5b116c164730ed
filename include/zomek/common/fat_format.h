// FAT16 and FAT32 as they lie on the medium. Field names are those of the published FAT standard.
//
//     | reserved sectors | FAT copies | FAT16's root directory | data clusters 2, 3, ... |

#pragma once

#include <zomek/common/arith.h>
#include <zomek/common/types.h>

// The start of the boot sector, and so of the image.
struct [[gnu::packed]] fat_hdr {
    u8 BS_jmpBoot[3];
    char BS_OEMName[8];
    u16 BPB_BytsPerSec;
    u8 BPB_SecPerClus;
    u16 BPB_RsvdSecCnt;
    u8 BPB_NumFATs;
    u16 BPB_RootEntCnt; // 0 on FAT32
    u16 BPB_TotSec16;   // 0: see BPB_TotSec32
    u8 BPB_Media;
    u16 BPB_FATSz16; // 0: see BPB_FATSz32
    u16 BPB_SecPerTrk;
    u16 BPB_NumHeads;
    u32 BPB_HiddSec;
    u32 BPB_TotSec32;

    // FAT32 only.
    u32 BPB_FATSz32;
    u16 BPB_ExtFlags;
    u16 BPB_FSVer;
    u32 BPB_RootClus;
};

static_assert(offsetof(fat_hdr, BPB_BytsPerSec) == 11 && offsetof(fat_hdr, BPB_RootClus) == 44);

// The value is also the width in bytes of one entry of the FAT. FAT12 is only recognised.
enum fat_type {
    fat12_type = 1,
    fat16_type = 2,
    fat32_type = 4,
};

constexpr u32 FAT_FIRST_CLUSTER = 2;
constexpr u32 FAT_FREE_CLUSTER = 0; // as a value in the FAT

// DIR_Name[0]
constexpr u8 FAT_NAME_END_OF_DIR = 0x00;
constexpr u8 FAT_NAME_DELETED = 0xE5;

// DIR_Attr
constexpr u8 FAT_ATTR_VOLUME_ID = 0x08;
constexpr u8 FAT_ATTR_DIRECTORY = 0x10;
constexpr u8 FAT_ATTR_LONG_NAME = 0x0F; // all four bits together

// DIR_NTRes
constexpr u8 FAT_NTRES_LOWER_BASE = 0x08;
constexpr u8 FAT_NTRES_LOWER_EXT = 0x10;

struct [[gnu::packed]] fat_date {
    u16 day : 5;
    u16 month : 4;
    u16 years_since_1980 : 7;
};

struct [[gnu::packed]] fat_time {
    u16 double_seconds : 5;
    u16 minutes : 6;
    u16 hours : 5;
};

struct [[gnu::packed]] fat_entry {
    u8 DIR_Name[11]; // 8 + 3 characters, each part padded with spaces
    u8 DIR_Attr;
    u8 DIR_NTRes;
    u8 DIR_CrtTimeTenth; // despite its name, hundredths of a second: 0 to 199
    fat_time DIR_CrtTime;
    fat_date DIR_CrtDate;
    fat_date DIR_LstAccDate;
    u16 DIR_FstClusHI;
    fat_time DIR_WrtTime;
    fat_date DIR_WrtDate;
    u16 DIR_FstClusLO;
    u32 DIR_FileSize;
};

// Thirteen UCS-2 characters of a long name. The pieces of a name come last one first, just
// before the short entry that they belong to.
struct [[gnu::packed]] fat_long_entry {
    u8 LDIR_Ord;
    u16 LDIR_Name1[5];
    u8 LDIR_Attr;
    u8 LDIR_Type;
    u8 LDIR_Chksum; // of the short entry's DIR_Name
    u16 LDIR_Name2[6];
    u16 LDIR_FstClusLO;
    u16 LDIR_Name3[2];
};

static_assert(sizeof(fat_entry) == 32 && sizeof(fat_long_entry) == 32);

// The geometry. It means something only for a boot sector that fat_image_init() has accepted.

inline u32 fat_get_cluster_size(const fat_hdr *h)
{
    return h->BPB_BytsPerSec * h->BPB_SecPerClus;
}

inline u32 fat_get_dir_entries_per_cluster(const fat_hdr *h)
{
    return fat_get_cluster_size(h) / sizeof(fat_entry);
}

inline u32 fat_get_FATSz(const fat_hdr *h)
{
    return h->BPB_FATSz16 ? h->BPB_FATSz16 : h->BPB_FATSz32;
}

inline u32 fat_get_TotSec(const fat_hdr *h)
{
    return h->BPB_TotSec16 ? h->BPB_TotSec16 : h->BPB_TotSec32;
}

inline u32 fat_get_root_dir_sectors(const fat_hdr *h)
{
    return div_round_up<u32>(h->BPB_RootEntCnt * sizeof(fat_entry), h->BPB_BytsPerSec);
}

inline u64 fat_get_first_data_sector(const fat_hdr *h)
{
    return h->BPB_RsvdSecCnt + u64{h->BPB_NumFATs} * fat_get_FATSz(h) + fat_get_root_dir_sectors(h);
}

inline u64 fat_get_sector_for_cluster(const fat_hdr *h, u32 cluster)
{
    return fat_get_first_data_sector(h) + u64{cluster - FAT_FIRST_CLUSTER} * h->BPB_SecPerClus;
}

inline u32 fat_get_cluster_count(const fat_hdr *h)
{
    return static_cast<u32>(fat_get_TotSec(h) - fat_get_first_data_sector(h)) / h->BPB_SecPerClus;
}

// The number of clusters, and nothing else, decides the variant.
inline fat_type fat_get_type(const fat_hdr *h)
{
    const u32 count = fat_get_cluster_count(h);
    return count < 4085 ? fat12_type : count < 65525 ? fat16_type : fat32_type;
}

// Values in the FAT.

constexpr bool fat_is_bad_cluster(fat_type ft, u32 value)
{
    return value == (ft == fat16_type ? 0xFFF7 : 0x0FFFFFF7);
}

constexpr bool fat_is_end_of_clusterchain(fat_type ft, u32 value)
{
    return value >= (ft == fat16_type ? 0xFFF8 : 0x0FFFFFF0) && !fat_is_bad_cluster(ft, value);
}

// Directory entries.

inline bool is_long_name_entry(const fat_entry *e)
{
    return (e->DIR_Attr & FAT_ATTR_LONG_NAME) == FAT_ATTR_LONG_NAME;
}

inline bool fat_is_directory(const fat_entry *e)
{
    return e->DIR_Attr & FAT_ATTR_DIRECTORY;
}

inline u32 fat_get_file_size(const fat_entry *e)
{
    return e->DIR_FileSize;
}

// 0 for an empty file, and in a ".." that leads to the root.
inline u32 fat_get_first_cluster(const fat_entry *e)
{
    return u32{e->DIR_FstClusHI} << 16 | e->DIR_FstClusLO;
}

inline void fat_set_first_cluster(fat_entry *e, u32 cluster)
{
    e->DIR_FstClusHI = cluster >> 16;
    e->DIR_FstClusLO = cluster & 0xFFFF;
}

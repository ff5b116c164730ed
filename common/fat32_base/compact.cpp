// Packing the files of an image towards its start. For tools that build images: the kernel never
// writes to one.

#include <zomek/common/errno.h>
#include <zomek/common/fat32_base.h>
#include <zomek/common/string.h>

constexpr int MAX_DEPTH = 128; // no path of 255 characters goes deeper

struct compactor {
    const fat_image &img;
    u32 next_free;

    // A sound volume has each cluster in one chain. Once more have been met than exist,
    // directories are cross-linked, and following them might never end.
    u32 clusters_unmet;
};

// One past the last cluster when none is free.
static u32 find_free_cluster(const fat_image &img, u32 from)
{
    const u32 end = FAT_FIRST_CLUSTER + fat_get_cluster_count(img.hdr);
    while (from < end && fat_read_fat_entry(img, 0, from) != FAT_FREE_CLUSTER)
        from++;
    return from;
}

u64 fat_get_first_free_cluster_off(const fat_image &img)
{
    const u32 cluster = find_free_cluster(img, FAT_FIRST_CLUSTER);
    return (fat_get_sector_for_cluster(img.hdr, cluster) + 1) * img.hdr->BPB_BytsPerSec;
}

// Returns where the cluster is now. The link that leads to it is the caller's to mend.
static u32 move_down(compactor *c, u32 cluster)
{
    const u32 target = c->next_free;
    if (cluster < target)
        return cluster;

    memcpy(fat_get_pointer_to_cluster_data(c->img, target),
           fat_get_pointer_to_cluster_data(c->img, cluster), c->img.cluster_size);
    fat_write_fat_entry(c->img, 0, target, fat_next_cluster(c->img, cluster));
    fat_write_fat_entry(c->img, 0, cluster, FAT_FREE_CLUSTER);
    c->next_free = find_free_cluster(c->img, target + 1);
    return target;
}

// Updates *first to the chain's new start.
static int compact_chain(compactor *c, u32 *first)
{
    const fat_chain chain = fat_measure_chain(c->img, *first);
    if (chain.damaged || chain.length > c->clusters_unmet)
        return -EIO;
    c->clusters_unmet -= chain.length;

    u32 cluster = *first = move_down(c, *first);
    for (u32 i = 1; i < chain.length; i++) {
        const u32 next = move_down(c, fat_next_cluster(c->img, cluster));
        fat_write_fat_entry(c->img, 0, cluster, next);
        cluster = next;
    }
    return 0;
}

// `dir` and `parent` are first clusters, and have already been moved.
static int compact_dir(compactor *c, u32 dir, u32 parent, int depth)
{
    if (depth > MAX_DEPTH)
        return -EIO;

    int rc = 0;
    const int walk_rc = fat_walk(c->img, nullptr, dir, [&](fat_entry *e, const char *) {
        char name[FAT_SHORT_NAME_SIZE];
        fat_get_short_name(e, name);
        u32 first = fat_get_first_cluster(e);

        if (is_dot_or_dotdot(name, strlen(name))) {
            fat_set_first_cluster(e, name[1] ? parent : dir);
        } else if (first != 0 && (rc = compact_chain(c, &first)) == 0) {
            fat_set_first_cluster(e, first);
            if (fat_is_directory(e))
                rc = compact_dir(c, first, dir, depth + 1);
        }
        return rc;
    });
    return rc ? rc : walk_rc;
}

int fat_compact_clusters(const fat_image &img)
{
    compactor c = {
        .img = img,
        .next_free = find_free_cluster(img, FAT_FIRST_CLUSTER),
        .clusters_unmet = img.cluster_end - FAT_FIRST_CLUSTER,
    };
    return compact_dir(&c, 0, 0, 0);
}

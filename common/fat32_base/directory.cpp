// Walking a directory, and searching by name and by path.

#include <zomek/common/errno.h>
#include <zomek/common/fat32_base.h>
#include <zomek/common/string.h>

// Finds directory entries by handing each live one to a callback, with its long name if the caller
// supplied a context to collect it in. A path search runs one directory search per component, and
// each of those is a walk whose callback stops at the first match. The first cluster of an entry
// found is where the next walk starts, and cluster 0 stands for the root. Entries are returned as
// pointers into the image itself, so they live no longer than it does.
static fat_entry *entries_in_cluster(const fat_image &img, u32 cluster)
{
    return reinterpret_cast<fat_entry *>(fat_get_pointer_to_cluster_data(img, cluster));
}

fat_entry *fat_get_rootdir(const fat_image &img, u32 *cluster)
{
    if (img.type == fat32_type) {
        *cluster = img.hdr->BPB_RootClus;
        return entries_in_cluster(img, *cluster);
    }

    *cluster = 0;
    // FAT16 keeps its root outside the clusters, in a fixed area that ends where the data area
    // begins.
    const size_t root_size = fat_get_root_dir_sectors(img.hdr) * img.hdr->BPB_BytsPerSec;
    return reinterpret_cast<fat_entry *>(img.data - root_size);
}

// True when the walk is over: the directory has ended, or the callback has seen enough.
static bool visit_entries(const fat_walk_params *p, fat_entry *entries, u32 count)
{
    for (fat_entry *e = entries; e != entries + count; e++) {
        if (e->DIR_Name[0] == FAT_NAME_END_OF_DIR)
            return true;

        const bool deleted = e->DIR_Name[0] == FAT_NAME_DELETED;
        // Without a context, pieces of long names fall through to the volume bit test below and
        // are skipped there.
        if (p->ctx && !deleted && is_long_name_entry(e)) {
            fat_handle_long_dir_entry(p->ctx, reinterpret_cast<fat_long_entry *>(e));
            continue;
        }

        // Pieces of long names carry the volume bit too.
        if (!deleted && !(e->DIR_Attr & FAT_ATTR_VOLUME_ID)) {
            if (p->cb(e, p->ctx ? finalize_long_name(p->ctx, e) : nullptr, p->arg))
                return true;
        }
        // Whatever is not a piece ends the run of pieces, so a deleted file's long name cannot
        // attach to the next entry.
        if (p->ctx)
            fat_forget_long_name(p->ctx);
    }
    return false;
}

int fat_walk(const fat_walk_params *p, u32 cluster)
{
    const fat_image &img = *p->img;
    // The context is cleared once per walk and not per cluster, since a long name may straddle two
    // clusters.
    if (p->ctx)
        fat_forget_long_name(p->ctx);

    if (cluster == 0) {
        fat_entry *root = fat_get_rootdir(img, &cluster);
        if (img.type == fat16_type) {
            visit_entries(p, root, img.hdr->BPB_RootEntCnt);
            return 0;
        }
    }

    // Measuring first bounds the walk: a looping chain has length 0, so none of its entries are
    // visited.
    const fat_chain chain = fat_measure_chain(img, cluster);
    const u32 per_cluster = fat_get_dir_entries_per_cluster(img.hdr);

    for (u32 i = 0; i < chain.length; i++) {
        // Measured, yes; but the compactor's callback moves chains, and they may be cross-linked.
        if (!fat_has_cluster(img, cluster))
            return -EIO;
        if (visit_entries(p, entries_in_cluster(img, cluster), per_cluster))
            return 0;
        cluster = fat_next_cluster(img, cluster);
    }
    // Entries before the damage have been visited by now. A callback that stops the walk earlier
    // gets 0.
    return chain.damaged ? -EIO : 0;
}

static bool is_called(const fat_entry *e, const char *long_name, const char *name, size_t len)
{
    // A long name must match exactly, case included, and the short name is then not tried. The
    // check for NUL keeps "read" from matching "readme".
    if (long_name)
        return strncmp(long_name, name, len) == 0 && long_name[len] == '\0';

    char short_name[FAT_SHORT_NAME_SIZE];
    fat_get_short_name(e, short_name);

    size_t i = 0;
    while (i < len && short_name[i] && tolower(u8(short_name[i])) == tolower(u8(name[i])))
        i++;
    return i == len && short_name[i] == '\0';
}

int fat_search_dir(const fat_image &img, u32 cluster, const char *name, size_t len,
                   fat_entry **found)
{
    fat_entry *match = nullptr;
    fat_walk_long_name_ctx names;
    const int rc = fat_walk(img, &names, cluster, [&](fat_entry *e, const char *long_name) {
        if (is_called(e, long_name, name, len))
            match = e;
        return match != nullptr;
    });

    *found = match;
    // Damage outranks absence: in a directory that could not be read to its end, the name may yet
    // exist.
    return rc ? rc : match ? 0 : -ENOENT;
}

static int search_path(const fat_image &img, const char *path, fat_entry **found)
{
    // For "/" the loop does not run, and the result is the first entry of the root, not an entry
    // that describes it.
    u32 cluster;
    *found = fat_get_rootdir(img, &cluster);

    while (*path) {
        size_t len = 0;
        while (path[len] && path[len] != '/')
            len++;
        if (int rc = fat_search_dir(img, cluster, path, len, found))
            return rc;

        path += len;
        if (*path == '/') {
            path++;
            if (!fat_is_directory(*found))
                return *path ? -ENOENT : -ENOTDIR;
            // A ".." that leads to the root holds cluster 0, which the next walk takes as the
            // root.
            cluster = fat_get_first_cluster(*found);
        }
    }
    return 0;
}

fat_entry *fat_search_entry(const fat_image &img, const char *abspath, int *err)
{
    ASSERT(*abspath == '/');

    fat_entry *found;
    const int rc = search_path(img, abspath + 1, &found);
    if (err)
        *err = rc;
    return rc ? nullptr : found;
}

// Mapping files of the ramdisk without a copy: the image's own pages become the program's.
// That needs clusters made of whole pages, which start on page boundaries.

#include "fat_int.h"

#include <zomek/kernel/paging.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/process_mm.h>
#include <zomek/kernel/system_mmap.h>

// Goes page by page, and a partial last page is changed as a whole.
static void set_range_rw(const void *start, size_t size, bool rw)
{
    for (size_t off = 0; off < size; off += PAGE_SIZE)
        set_page_rw(__kernel_pdir, reinterpret_cast<ulong>(start) + off, rw);
}

// Runs during the mount, before any inode has been handed out. That matters because inodes are
// addresses in the image, and aligning may shift what lies there.
bool fat_ramdisk_prepare_for_mmap(fat_fs_data *d)
{
    fat_hdr *hdr = d->img.hdr;
    size_t rd_size = d->img.size;
    // The spare page after the image gives the alignment below room to move into, so it is counted
    // in everything done to the range.
    if (system_mmap_check_for_extra_ramdisk_region(hdr))
        rd_size += PAGE_SIZE;

    if (!is_page_aligned(d->img.cluster_size))
        return false;

    // The image keeps a reference to its frames, apart from those that come and go as programs map
    // and unmap them.
    retain_pageframes_mapped_at(__kernel_pdir, hdr, rd_size);
    if (fat_is_first_data_sector_aligned(hdr, PAGE_SIZE))
        return true;

    // The image is writable only for the shift, and becomes read-only again whether or not that
    // worked.
    set_range_rw(hdr, rd_size, true);
    const bool aligned = fat_align_first_data_sector(&d->img, PAGE_SIZE, rd_size);
    set_range_rw(hdr, rd_size, false);

    if (aligned)
        printk("fat ramdisk: align of ramdisk was necessary\n");
    else
        printk("WARNING: [fat ramdisk] cannot align first data sector\n");
    return aligned;
}

// The image never changes, so no mapping is recorded. Pages past the file's last cluster stay
// unmapped, and touching them is a fault that nobody resolves.
int fat_mmap(user_mapping *um, page_directory *pdir, int flags)
{
    const fat_fs_data *d = fat_data_of(um->h->fs);
    const auto *fh = handle_tail<fat_handle>(um->h);
    const u32 cluster_size = d->img.cluster_size;

    if (!d->mmap_supported)
        return -ENODEV;
    if (fat_is_directory(fh->e))
        return -EACCES;
    // There is nothing to record for this filesystem, so a request only to register succeeds
    // without doing anything.
    if (flags & MMAP_FL_REGISTER_ONLY)
        return 0;

    const u64 begin = um->off;
    const u64 end = begin + um->len;
    // Refuses a range that runs into the damaged part of a file. If the size is 10000 but only
    // 8192 bytes are readable, mapping the first 12288 bytes fails, since min(12288, 10000) is
    // more than 8192, while mapping the first 8192 works.
    if (fh->readable < min<u64>(end, fat_get_file_size(fh->e)))
        return -EIO;

    u32 cluster = fat_get_first_cluster(fh->e);
    size_t pages_done = 0;

    // Starts at the file's beginning even when the mapping does not, because a cluster is found
    // only by following the chain. Clusters before `begin` give from >= to and are passed over.
    // With 8192-byte clusters, 4096-byte pages, offset 4096 and length 8192, the first round maps
    // the first cluster's second page at vaddr, and the next maps one page at vaddr + 4096.
    for (u64 off = 0; off < min<u64>(end, fh->readable); off += cluster_size) {
        const u64 from = max(off, begin);
        const u64 to = min(off + cluster_size, end);

        if (from < to) {
            const u8 *data = fat_get_pointer_to_cluster_data(d->img, cluster) + (from - off);
            const size_t wanted = (to - from) / PAGE_SIZE;
            const size_t mapped = map_pages(pdir, um->vaddr + (from - begin), va_to_pa(data),
                                            wanted, PAGING_FL_US | PAGING_FL_SHARED);
            pages_done += mapped;
            if (mapped < wanted) {
                // The rounds fill the range from its start without gaps, so the first `pages_done`
                // pages are exactly those mapped so far, including the part of this round that
                // succeeded.
                unmap_pages(pdir, um->vaddr, pages_done, false);
                return -ENOMEM;
            }
        }
        cluster = fat_next_cluster(d->img, cluster);
    }
    return 0;
}

int fat_munmap(user_mapping *um, ulong vaddr, size_t len)
{
    return fat_data_of(um->h->fs)->mmap_supported ? generic_fs_munmap(um, vaddr, len) : -ENODEV;
}

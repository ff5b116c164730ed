// A file's data: a tree of pages by offset, with holes where nothing was ever written.

#include "ramfs_int.h"

#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/paging.h>
#include <zomek/kernel/preempt.h>

static int compare_offsets(u64 a, u64 b)
{
    return (a > b) - (a < b);
}

using block_tree = keyed_tree<&ramfs_block::node, &ramfs_block::offset, compare_offsets>;

static ramfs_block *ramfs_new_block(u64 offset, new_page contents)
{
    auto *b = kalloc_obj<ramfs_block>();
    if (!b)
        return nullptr;

    b->offset = offset;
    b->page = kalloc_array<u8>(PAGE_SIZE);
    if (!b->page) {
        kfree_obj(b);
        return nullptr;
    }

    if (contents == new_page::zeroed)
        bzero(b->page, PAGE_SIZE);

    // The block's own count on the frame, so that no unmapping ever takes it for unused.
    retain_pageframes_mapped_at(__kernel_pdir, b->page, PAGE_SIZE);
    return b;
}

static void ramfs_destroy_block(ramfs_block *b)
{
    release_pageframes_mapped_at(__kernel_pdir, b->page, PAGE_SIZE);
    kfree_array(b->page, PAGE_SIZE);
    kfree_obj(b);
}

static void ramfs_append_new_block(ramfs_inode *i, ramfs_block *b)
{
    const bool success = block_tree(i->blocks_tree_root).insert(b);
    ASSERT(success);
    i->blocks_count++;
}

ramfs_block *ramfs_find_block(ramfs_inode *i, u64 offset)
{
    ASSERT(!is_preemption_enabled());
    return offset < i->fsize ? block_tree(i->blocks_tree_root).find(offset) : nullptr;
}

// Null when the filesystem is full, or memory has run out.
ramfs_block *ramfs_fill_hole(ramfs_data *d, ramfs_inode *i, u64 offset, new_page contents)
{
    ASSERT(!is_preemption_enabled());
    if (d->blocks_count == d->max_blocks)
        return nullptr;

    ramfs_block *b = ramfs_new_block(offset, contents);
    if (!b)
        return nullptr;

    ramfs_append_new_block(i, b);
    d->blocks_count++;

    // Mappings that have read the hole show the zero page there. Their next fault finds the block.
    ramfs_unmap_range(i, offset, offset + PAGE_SIZE);
    return b;
}

// No mapping may still show these blocks.
void ramfs_destroy_blocks_from(ramfs_data *d, ramfs_inode *i, u64 len)
{
    const block_tree blocks(i->blocks_tree_root);

    for (ramfs_block *b; (b = blocks.last()) && b->offset >= len;) {
        blocks.remove(b);
        ramfs_destroy_block(b);
        i->blocks_count--;

        // The count is all the files', even when nobody else can reach this one.
        preempt_guard no_preempt;
        d->blocks_count--;
    }
}

static void ramfs_inode_truncate(ramfs_data *d, ramfs_inode *i, u64 len)
{
    ramfs_unmap_range(i, align_up(len, PAGE_SIZE), UINT64_MAX);
    ramfs_destroy_blocks_from(d, i, len);

    // What is cut from the last block must read as zeros if the file grows again.
    const size_t kept = len % PAGE_SIZE;
    if (ramfs_block *b = ramfs_find_block(i, len - kept))
        bzero(b->page + kept, PAGE_SIZE - kept);
}

int ramfs_inode_truncate_safe(ramfs_data *d, ramfs_inode *i, u64 len, bool no_perm_check)
{
    exlock_guard lock(&i->rwlock);

    if (!no_perm_check && !ramfs_allows(i, S_IWUSR))
        return -EACCES;
    if (i->type == VFS_DIR)
        return -EISDIR;
    if (len > RAMFS_MAX_FILE_SIZE)
        return -EINVAL;
    ASSERT(i->type == VFS_FILE);

    // The times move even when the size stays.
    const k_timespec64 now = coarse_real_time_get_timespec();

    // Until the new size is in place, a page fault would map again what is about to be freed.
    preempt_guard no_preempt;
    if (len < i->fsize)
        ramfs_inode_truncate(d, i, len);
    i->fsize = len; // growing only adds a hole
    ramfs_mark_modified(i, now);
    return 0;
}

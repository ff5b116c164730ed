// Mapping a file into a process. The blocks' own pages are mapped, so every mapping and every read
// and write sees the same bytes. Holes are left to page faults.
//
// A fault cannot sleep on the inode's lock, so all of this runs with preemption disabled instead.

#include "ramfs_int.h"

#include <zomek/kernel/paging.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/process_mm.h>
#include <zomek/kernel/task.h>

// A hole, for which `b` is null, is shown as the zero page. Writing to that faults.
static int map_block(const user_mapping *um, page_directory *pdir, ulong vaddr,
                     const ramfs_block *b)
{
    if (!b)
        return map_zero_page(pdir, vaddr, PAGING_FL_US);

    const u32 writable = um->prot & PROT_WRITE ? PAGING_FL_RW : 0u;
    return map_page(pdir, vaddr, va_to_pa(b->page), PAGING_FL_US | PAGING_FL_SHARED | writable);
}

static int map_file_pages(ramfs_inode *i, const user_mapping *um, page_directory *pdir,
                          bool holes_too)
{
    for (size_t done = 0; done < um->len && u64{um->off} + done < i->fsize; done += PAGE_SIZE) {
        const ramfs_block *b = ramfs_find_block(i, u64{um->off} + done);
        if (!b && !holes_too)
            continue;

        if (int rc = map_block(um, pdir, um->vaddr + done, b)) {
            unmap_pages_permissive(pdir, um->vaddr, done / PAGE_SIZE, false);
            return rc;
        }
    }
    return 0;
}

int ramfs_mmap(user_mapping *um, page_directory *pdir, int flags)
{
    ramfs_inode *i = inode_of(um->h);
    ASSERT(is_page_aligned(um->len));
    if (i->type != VFS_FILE)
        return -EACCES;

    preempt_guard no_preempt;

    // A mapping that leaves no record, such as a program's text, will never have a fault served.
    const bool recorded = !(flags & MMAP_FL_NO_REGISTER);

    if (!(flags & MMAP_FL_REGISTER_ONLY)) {
        if (int rc = map_file_pages(i, um, pdir, !recorded))
            return rc;
    }
    if (recorded)
        list_add_tail(&i->mappings_list, &um->inode_node);
    return 0;
}

// An unresolved fault, past the file's last page or for want of a block, becomes SIGBUS.
bool ramfs_handle_fault(user_mapping *um, ulong vaddr, bool present, bool write)
{
    ASSERT(um != NULL);
    ramfs_inode *i = inode_of(um->h);
    page_directory *pdir = get_curr_proc()->pdir;
    const ulong page = page_round_down(vaddr);
    const u64 offset = u64{um->off} + (page - um->vaddr);

    preempt_guard no_preempt;
    if (offset >= i->fsize || (write && !(um->prot & PROT_WRITE)))
        return false;

    ramfs_block *b = ramfs_find_block(i, offset);
    if (!b && write && !(b = ramfs_fill_hole(data_of(um->h->fs), i, offset, new_page::zeroed)))
        return false;

    if (present)
        unmap_page_permissive(pdir, page, false);
    return map_block(um, pdir, page, b) == 0;
}

// Takes the file's pages from `begin` up to `end` out of every process that maps them.
void ramfs_unmap_range(ramfs_inode *i, u64 begin, u64 end)
{
    ASSERT(!is_preemption_enabled());

    for (user_mapping &um : list_of<&user_mapping::inode_node>(i->mappings_list)) {
        const u64 from = max<u64>(begin, um.off);
        const u64 to = min(end, u64{um.off} + um.len);
        if (from < to)
            unmap_pages_permissive(um.pi->pdir, um.vaddr + (from - um.off), (to - from) / PAGE_SIZE,
                                   false);
    }
}

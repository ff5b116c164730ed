// mmap and munmap. There are two kinds of mapping, private anonymous memory and shared files, and
// the kernel always chooses the address.

#include "mmap_area.h"

#include <zomek/common/errno.h>
#include <zomek/kernel/fs/fcntl.h>
#include <zomek/kernel/fs/fd_table.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/task.h>

// Made page-aligned and reserved, in an area made on the first mmap. 0 when there is no room or no
// memory. Callers have preemption disabled.
static ulong reserve_in_area(process *pi, size_t len, mmap_pages pages)
{
    if (len > USER_MMAP_MAX_SIZE || (!pi->mi && create_process_mmap_heap(pi)))
        return 0;
    return reserve_mmap_range(pi->mi, page_round_up(len), pages);
}

static long mmap_anonymous(size_t len, int prot, int flags, size_t pgoff)
{
    // With no mprotect, private memory must be readable and writable from the start.
    const bool usable = (prot & PROT_READ) && (prot & PROT_WRITE);
    if (!(flags & MAP_ANONYMOUS) || !(flags & MAP_PRIVATE) || !usable || pgoff)
        return -EINVAL;

    process *pi = get_curr_proc();
    preempt_guard no_preempt;

    const ulong vaddr = reserve_in_area(pi, len, mmap_pages::anonymous);
    if (!vaddr)
        return -ENOMEM;

    len = page_round_up(len);
    if (!process_add_anonymous_mapping(pi, vaddr, len, prot)) {
        release_mmap_range(pi->mi, vaddr, len, mmap_pages::anonymous);
        return -ENOMEM;
    }
    return long(vaddr);
}

// Reserves the addresses and makes the record. Null when there is no room or no memory.
static user_mapping *reserve_for_file(fs_handle *h, size_t len, size_t off, int prot)
{
    process *pi = get_curr_proc();
    preempt_guard no_preempt;

    const ulong vaddr = reserve_in_area(pi, len, mmap_pages::left_alone);
    if (!vaddr)
        return nullptr;

    // A program may be linked to lie in the area. Anonymous memory finds that out as it is mapped,
    // but a file maps only the pages that it has.
    len = page_round_up(len);
    user_mapping *um = is_any_page_mapped(pi->pdir, vaddr, len / PAGE_SIZE)
                           ? nullptr
                           : process_add_user_mapping(pi, h, vaddr, len, off, prot);
    if (!um)
        release_mmap_range(pi->mi, vaddr, len, mmap_pages::left_alone);
    return um;
}

static long mmap_file(size_t len, int prot, int flags, int fd, size_t pgoff)
{
    if (!(flags & MAP_SHARED) || !(prot & PROT_READ))
        return -EINVAL;

    fs_handle *h = get_fs_handle(fd);
    if (!h)
        return -EBADF;

    // Whatever the protection, the mapping shows the file, which the descriptor must let it read.
    const int mode = h->fl_flags & O_ACCMODE;
    if (!flags_allow_read(h->fl_flags) || ((prot & PROT_WRITE) && mode != O_RDWR))
        return -EACCES;
    if (len > USER_MMAP_MAX_SIZE)
        return -ENOMEM;
    if ((u64(pgoff) + pages_for(len)) * PAGE_SIZE > SIZE_MAX)
        return -EOVERFLOW;

    user_mapping *um = reserve_for_file(h, len, pgoff * PAGE_SIZE, prot);
    if (!um)
        return -ENOMEM;

    if (int rc = vfs_mmap(um, um->pi->pdir, 0)) {
        preempt_guard no_preempt;
        release_mmap_range(um->pi->mi, um->vaddr, um->len, mmap_pages::left_alone);
        process_remove_user_mapping(um->pi->mi, um);
        return rc;
    }
    return um->vaddr;
}

// Without MAP_FIXED an address is a hint, which the kernel leaves: it chooses every address.
long sys_mmap_pgoff(ulong /* addr */, size_t len, int prot, int flags, int fd, size_t pgoff)
{
    if (((flags & MAP_SHARED) && (flags & MAP_PRIVATE)) || !len || (flags & MAP_FIXED))
        return -EINVAL;

    return fd == -1 ? mmap_anonymous(len, prot, flags, pgoff)
                    : mmap_file(len, prot, flags, fd, pgoff);
}

// Takes [begin, end), which lies within it, out of a mapping.
static int unmap_part(process *pi, user_mapping *um, ulong begin, ulong end)
{
    const size_t head_len = begin - um->vaddr;
    const size_t tail_len = um->vaddr + um->len - end;
    const size_t tail_off = um->off + (end - um->vaddr);

    user_mapping *tail = nullptr;
    if (head_len && tail_len) {
        tail = process_add_user_mapping(pi, um->h, end, tail_len, tail_off, um->prot);
        if (!tail)
            return -ENOMEM;
        tail->pi = um->pi; // not a vfork child's, if it is the parent's mapping that is cut
    }

    unmap_file_pages(um, begin, end - begin);
    release_mmap_range(pi->mi, begin, end - begin, pages_of(um->h));

    if (head_len) {
        um->len = head_len;
    } else if (tail_len) {
        um->vaddr = end;
        um->len = tail_len;
        um->off = tail_off;
    } else {
        process_remove_user_mapping(pi->mi, um);
    }

    if (tail && tail->h) {
        const int rc = vfs_mmap(tail, pi->pdir, MMAP_FL_REGISTER_ONLY);
        ASSERT(rc == 0);
    }
    return 0;
}

int sys_munmap(ulong addr, size_t len)
{
    process *pi = get_curr_proc();

    if (!len || !pi->mi || addr - USER_MMAP_BEGIN >= pi->mi->mmap_heap_size)
        return -EINVAL;
    if (!is_page_aligned(addr) || len > BASE_VA - addr)
        return -EINVAL;

    const ulong end = addr + page_round_up(len);
    size_t unmapped = 0;
    preempt_guard no_preempt;

    for (user_mapping &um : list_of<&user_mapping::node>(pi->mi->mappings)) {
        const ulong from = max(addr, um.vaddr);
        const ulong to = min(end, um.vaddr + um.len);
        if (from >= to)
            continue;

        if (int rc = unmap_part(pi, &um, from, to))
            return rc;

        unmapped += to - from;
        if (unmapped == end - addr)
            break;
    }

    if (!unmapped)
        printk("[%d] Un-map unknown chunk at [%p, %p)\n", pi->pid, reinterpret_cast<void *>(addr),
               reinterpret_cast<void *>(end));
    return 0;
}

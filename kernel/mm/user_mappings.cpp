// The records of a process's mappings, and what fork, close, execve and exit do with them.

#include "mmap_area.h"

#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/task.h>

// Keeps one list of records per mmap area, each giving a range's address, length, protection and,
// for a file, its handle. Records come in through append_mapping(), which enforces the limit, and
// go out through process_remove_user_mapping(), so that mapping_count matches the list. A record
// only describes its range: pages and addresses are released by separate calls. On fork,
// duplicate_mappings_info() copies the records with the parent's handles still in them, and
// rebind_file_mappings() then puts in the child's.
static auto mappings_of(const mappings_info *mi)
{
    return list_of<&user_mapping::node>(mi->mappings);
}

// Linux's limit, for a machine with memory enough.
static constexpr size_t MAX_MAPPINGS = 65530;

// A process may hold records in a sixty-fourth of the kernel's memory, so that one with many small
// mappings leaves the others theirs.
static size_t max_mappings()
{
    // A record is charged as a power of two, so one of 72 bytes would cost 128. With 64 MB of heap
    // the share is 1 MB, or 8192 such records.
    const size_t record_cost = roundup_next_power_of_2(sizeof(user_mapping));
    return min(MAX_MAPPINGS, kmalloc_get_max_tot_heap_free() / 64 / record_cost);
}

static user_mapping *append_mapping(mappings_info *mi, const user_mapping &contents)
{
    if (mi->mapping_count >= max_mappings())
        return nullptr;

    auto *um = kalloc_obj<user_mapping>();
    if (!um)
        return nullptr;

    *um = contents;
    // The assignment also copied the links, which in a duplicated record are those of the
    // original. This one is reset here, and adding to the list sets the other.
    list_node_init(&um->inode_node);
    list_add_tail(&mi->mappings, &um->node);
    mi->mapping_count++;
    return um;
}

user_mapping *process_add_user_mapping(process *pi, fs_handle *h, ulong vaddr, size_t len,
                                       size_t off, int prot)
{
    ASSERT(pi->mi && is_page_aligned(len));
    preempt_guard no_preempt;

    return append_mapping(pi->mi,
                          {.pi = pi, .h = h, .len = len, .off = off, .vaddr = vaddr, .prot = prot});
}

void process_remove_user_mapping(mappings_info *mi, user_mapping *um)
{
    preempt_guard no_preempt;

    list_remove(&um->node);
    // Works for a record that no file has linked too, because append_mapping() initialised the
    // node.
    list_remove(&um->inode_node);
    kfree_obj(um);
    mi->mapping_count--;
}

// A process mapping a page at a time would otherwise hold a record for each page.
bool process_add_anonymous_mapping(process *pi, ulong vaddr, size_t len, int prot)
{
    ASSERT(pi->mi && is_page_aligned(len));
    preempt_guard no_preempt;

    user_mapping *below = nullptr, *above = nullptr;
    for (user_mapping &um : mappings_of(pi->mi)) {
        // An area can hold another process's records, as after vfork, and those must not grow on
        // this one's behalf.
        if (um.h || um.pi != pi || um.prot != prot)
            continue;
        if (um.vaddr + um.len == vaddr)
            below = &um;
        else if (um.vaddr == vaddr + len)
            above = &um;
    }

    // Adding 0x3000-0x4000 between 0x1000-0x3000 and 0x4000-0x6000 leaves one record of 0x5000
    // bytes. Joining needs no allocation, so only a range without a neighbour can fail.
    if (below && above) {
        below->len += len + above->len;
        process_remove_user_mapping(pi->mi, above);
    } else if (below) {
        below->len += len;
    } else if (above) {
        above->vaddr = vaddr;
        above->len += len;
        above->off = 0; // which anonymous memory does not use, but which must not grow
    } else {
        return process_add_user_mapping(pi, nullptr, vaddr, len, 0, prot) != nullptr;
    }
    return true;
}

user_mapping *process_get_user_mapping(ulong vaddr)
{
    const mappings_info *mi = get_curr_proc()->mi;
    if (!mi)
        return nullptr;

    preempt_guard no_preempt;
    for (user_mapping &um : mappings_of(mi))
        if (vaddr - um.vaddr < um.len)
            return &um;
    return nullptr;
}

void unmap_file_pages(user_mapping *um, ulong vaddr, size_t len)
{
    if (!um->h)
        return;

    const int rc = vfs_munmap(um, vaddr, len);
    ASSERT(rc != -ENODEV);
}

int generic_fs_munmap(user_mapping *um, ulong vaddr, size_t len)
{
    ASSERT(is_page_aligned(len));
    // A file maps only the pages it has, so parts of the range may be empty. The directory is that
    // of the record's owner, which need not be the current process.
    unmap_pages_permissive(um->pi->pdir, vaddr, len / PAGE_SIZE, false);
    return 0;
}

void full_remove_user_mapping(process *pi, user_mapping *um)
{
    preempt_guard no_preempt;

    // The record goes last, since both steps before it read its address and length.
    unmap_file_pages(um, um->vaddr, um->len);
    release_mmap_range(pi->mi, um->vaddr, um->len, mmap_pages::left_alone);
    process_remove_user_mapping(pi->mi, um);
}

void remove_all_mappings_of_handle(process *pi, fs_handle *h)
{
    if (!pi->mi)
        return;

    preempt_guard no_preempt;
    // The body frees the record it is visiting, so the walk must not read that record afterwards.
    for (user_mapping &um : mappings_of(pi->mi))
        if (um.h == h)
            full_remove_user_mapping(pi, &um);
}

void remove_all_file_mappings(process *pi)
{
    // Goes by the process's own handles, so anonymous records and those made with another
    // process's handle stay.
    for (fs_handle *h : pi->handles)
        if (h)
            remove_all_mappings_of_handle(pi, h);
}

void remove_all_user_zero_mem_mappings(process *pi)
{
    // A null handle matches the anonymous records. The assertion wants an empty list, so file
    // mappings have to be gone before this call.
    remove_all_mappings_of_handle(pi, nullptr);
    ASSERT(!pi->mi || list_is_empty(&pi->mi->mappings));
}

mappings_info *duplicate_mappings_info(process *new_pi, const mappings_info *mi)
{
    preempt_guard no_preempt;

    mappings_info *new_mi = copy_mmap_area(mi);
    if (!new_mi)
        return nullptr;

    for (user_mapping &um : mappings_of(mi)) {
        user_mapping *copy = append_mapping(new_mi, um);
        if (!copy) {
            // Frees the copies made so far, and takes them off their files' lists, together with
            // the new heap.
            free_mappings_info(new_mi);
            return nullptr;
        }

        copy->pi = new_pi;
        // A copy joins the file's list only if its original is on it.
        if (list_is_node_in_list(&um.inode_node))
            list_add_after(&um.inode_node, &copy->inode_node);
    }
    return new_mi;
}

// Handles correspond by slot: if h is the parent's descriptor 5, the result is whatever the child
// has at 5. Null if the parent does not hold h.
static fs_handle *inherited_handle(const process *child, const process *parent, const fs_handle *h)
{
    for (int fd = 0; fd < MAX_HANDLES; fd++)
        if (parent->handles[fd] == h)
            return child->handles[fd];
    return nullptr;
}

// The child's handle table must be filled in first, or its file mappings would be dropped here.
void rebind_file_mappings(process *child, const process *parent)
{
    if (!child->mi)
        return;

    preempt_guard no_preempt;
    for (user_mapping &um : mappings_of(child->mi)) {
        if (!um.h)
            continue;

        // A parent that is itself a vfork child has mappings whose handles are not its own. The
        // new process cannot keep those alive, so it does not get them.
        if (fs_handle *h = inherited_handle(child, parent, um.h))
            um.h = h;
        else
            full_remove_user_mapping(child, &um);
    }
}

// Drops the records and the heap without asking any file to unmap its pages.
void free_mappings_info(mappings_info *mi)
{
    if (!mi)
        return;

    preempt_guard no_preempt;
    for (user_mapping &um : mappings_of(mi))
        process_remove_user_mapping(mi, &um);
    destroy_mmap_area(mi);
}

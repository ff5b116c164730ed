// Looking into an address space, which need not be the current one.

#include "page_table.h"

#include <zomek/common/errno.h>
#include <zomek/common/string.h>
#include <zomek/kernel/preempt.h>

// The entry of the page, of either size, that holds the address.
static u32 leaf_entry(page_directory *pdir, ulong vaddr)
{
    // If the directory entry is absent or maps 4 MB, it is itself the answer, so callers need to
    // test PG_PRESENT only once.
    const u32 pde = dir_entry(pdir, vaddr);
    return (pde & (PG_PRESENT | PG_4MB)) == PG_PRESENT ? table_entry(pde, vaddr) : pde;
}

bool is_mapped(page_directory *pdir, ulong vaddr)
{
    return leaf_entry(pdir, vaddr) & PG_PRESENT;
}

// A copy-on-write page counts as not writable until its first write has been handled.
bool is_rw_mapped(page_directory *pdir, ulong vaddr)
{
    return (leaf_entry(pdir, vaddr) & (PG_PRESENT | PG_RW)) == (PG_PRESENT | PG_RW);
}

bool is_any_page_mapped(page_directory *pdir, ulong vaddr, size_t page_count)
{
    for (size_t i = 0; i < page_count; i++)
        if (is_mapped(pdir, vaddr + i * PAGE_SIZE))
            return true;
    return false;
}

int get_mapping2(page_directory *pdir, ulong vaddr, ulong *paddr)
{
    const u32 entry = leaf_entry(pdir, vaddr);
    if (!(entry & PG_PRESENT))
        return -EFAULT;

    // The mask depends on the page's size. In a 4 MB page at 0x00400000, the address 0xc0412345
    // has offset 0x12345 and gives 0x00412345. The wide mask also removes PG_4MB_PAT, which is bit
    // 12.
    const ulong offset_mask = (dir_entry(pdir, vaddr) & PG_4MB ? BIG_PAGE_SIZE : PAGE_SIZE) - 1;
    *paddr = (entry & ~offset_mask) | (vaddr & offset_mask);
    return 0;
}

ulong get_mapping(page_directory *pdir, ulong vaddr)
{
    ASSERT(vaddr < BASE_VA || vaddr >= LINEAR_MAPPING_END);

    const u32 *pte = find_page(pdir, vaddr);
    ASSERT(pte);
    return entry_paddr(*pte) + vaddr % PAGE_SIZE;
}

// Calls copy(address in the linear map, bytes done so far, bytes) for the range's part of each
// page.
template <typename Copy>
static int copy_page_by_page(page_directory *pdir, ulong vaddr, size_t len, Copy copy)
{
    ASSERT(len <= INT32_MAX);
    preempt_guard no_preempt;

    for (size_t done = 0; done < len;) {
        ulong paddr;
        // The copy goes through the linear map, so a frame beyond it cannot be reached. Pages
        // before the failing one have been copied by then, but the caller learns only of the
        // error.
        if (get_mapping2(pdir, vaddr + done, &paddr) || paddr >= LINEAR_MAPPING_SIZE)
            return -EFAULT;

        // Each step ends at a page boundary, since the next page may lie in any frame: 5000 bytes
        // from offset 0xf00 are copied as 256, 4096 and 648.
        const size_t n = min<size_t>(len - done, PAGE_SIZE - paddr % PAGE_SIZE);
        copy(pa_to_va(paddr), done, n);
        done += n;
    }
    return len;
}

int virtual_read(page_directory *pdir, ulong vaddr, void *buf, size_t len)
{
    return copy_page_by_page(pdir, vaddr, len, [buf](void *mem, size_t done, size_t n) {
        memcpy(static_cast<u8 *>(buf) + done, mem, n);
    });
}

int virtual_write(page_directory *pdir, ulong vaddr, const void *buf, size_t len)
{
    // The store uses the linear map's address, so the PG_RW bit of the page in pdir is not
    // consulted.
    return copy_page_by_page(pdir, vaddr, len, [buf](void *mem, size_t done, size_t n) {
        memcpy(mem, static_cast<const u8 *>(buf) + done, n);
    });
}

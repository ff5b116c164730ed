// The linear map is built one region at a time, in ascending order, and the kernel moves onto its
// own page directory along the way.

#include <zomek/common/assert.h>
#include <zomek/kernel/arch/task_state.h>
#include <zomek/kernel/paging.h>
#include <zomek/kernel/system_mmap.h>

// The boot directory reaches further than this, so a heap that ends below it is usable at once.
constexpr ulong BOOT_PDIR_SAFE_LIMIT = 4 * MB;

static u32 paging_flags_for(const mem_region *r)
{
    // The firmware and its ACPI code write to their own regions through this mapping.
    const bool writable = r->type == MULTIBOOT_MEMORY_AVAILABLE ||
                          r->type == MULTIBOOT_MEMORY_ACPI_RECLAIMABLE ||
                          r->type == MULTIBOOT_MEMORY_NVS || (r->extra & MEM_REGION_EXTRA_KERNEL);

    // A ramdisk's protection is changed page by page.
    const bool big_pages = !(r->extra & MEM_REGION_EXTRA_RAMDISK);

    return (writable ? PAGING_FL_RW : 0u) | (big_pages ? PAGING_FL_BIG_PAGES_ALLOWED : 0u);
}

static bool kernel_lies_below(ulong paddr)
{
    for (const mem_region &r : all_mem_regions())
        if ((r.extra & MEM_REGION_EXTRA_KERNEL) && r.end() > paddr)
            return false;
    return true;
}

static void move_to_kernel_pdir()
{
    if (get_curr_pdir() != __kernel_pdir) {
        set_curr_pdir(__kernel_pdir);
        on_first_pdir_update();
    }
}

bool linear_map_mem_region(const mem_region *r, ulong *vbegin, ulong *vend)
{
    if (r->addr >= LINEAR_MAPPING_SIZE)
        return false;

    const ulong begin = r->addr;
    const ulong end = min<u64>(r->end(), LINEAR_MAPPING_SIZE);
    const size_t page_count = (end - begin) / PAGE_SIZE;

    *vbegin = BASE_VA + begin;
    *vend = BASE_VA + end;
    if (map_pages(__kernel_pdir, *vbegin, begin, page_count, paging_flags_for(r)) != page_count)
        panic("kmalloc: unable to map regions in the virtual space");

    if (end > BOOT_PDIR_SAFE_LIMIT && kernel_lies_below(end))
        move_to_kernel_pdir();
    return true;
}

void finish_linear_map()
{
    // On a machine whose memory all lies within the boot directory's reach, nothing has moved
    // yet, but high virtual memory exists only in the kernel's directory.
    move_to_kernel_pdir();
}

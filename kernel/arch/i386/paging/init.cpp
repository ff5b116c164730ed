// Paging's two steps of start-up. Between them, init_kmalloc() builds the linear map.

#include "hi_vmem.h"
#include "page_table.h"
#include "pageframes.h"

#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/task.h>

// Static, because it is in use before init_kmalloc() has run.
static page_directory kpdir_buf;
page_directory *__kernel_pdir;

void early_init_paging()
{
    set_fault_handler(FAULT_PAGE_FAULT, handle_page_fault);
    __kernel_pdir = &kpdir_buf;
    set_kernel_process_pdir(__kernel_pdir);

    printk("kernel base va:    %p\n", reinterpret_cast<void *>(BASE_VA));
    printk("kernel vaddr:      %p\n", reinterpret_cast<void *>(KERNEL_VADDR));
    printk("base va:           %p\n", reinterpret_cast<void *>(BASE_VA));
    printk("linear mapping:    %lu MB\n", LINEAR_MAPPING_SIZE / MB);
    printk("\n");
}

// The one page above BASE_VA that user programs can read.
static void map_trampoline_page()
{
    // This relies on the heap handing out USER_VDSO_VADDR first, so no other reservation may come
    // between init_hi_vmem() and this one.
    if (hi_vmem_reserve(PAGE_SIZE) != USER_VDSO_VADDR)
        panic("user_vdso_vaddr != USER_VDSO_VADDR");

    if (map_page(__kernel_pdir, USER_VDSO_VADDR, va_to_pa(vdso_begin), PAGING_FL_US))
        panic("Unable to map the vdso-like page");
}

void init_paging()
{
    // The counts come first: until they exist retain_frame() does nothing, and the trampoline's
    // page would go uncounted. If they fail during a panic, pageframes_refcount stays null, which
    // sends map_framebuffer() down its failsafe path.
    if (!init_pageframes()) {
        if (in_panic())
            return;
        panic("Unable to allocate pageframes_refcount");
    }

    init_hi_vmem();
    map_trampoline_page();
}

// The brk heap. Unlike mmap's, its pages are allocated at once, so a shortage shows in the result.

#include <zomek/kernel/preempt.h>
#include <zomek/kernel/process_mm.h>
#include <zomek/kernel/task.h>

// Stops where memory runs out.
static void grow_heap(process *pi, ulong new_brk)
{
    constexpr u32 FRESH_PAGE = PAGING_FL_RW | PAGING_FL_US | PAGING_FL_DO_ALLOC | PAGING_FL_ZERO_PG;

    if (is_any_page_mapped(pi->pdir, pi->brk, (new_brk - pi->brk) / PAGE_SIZE))
        return;

    while (pi->brk < new_brk && map_page(pi->pdir, pi->brk, 0, FRESH_PAGE) == 0)
        pi->brk += PAGE_SIZE;
}

static void shrink_heap(process *pi, ulong new_brk)
{
    unmap_pages(pi->pdir, new_brk, (pi->brk - new_brk) / PAGE_SIZE, true);
    pi->brk = new_brk;
}

long sys_brk(ulong new_brk)
{
    process *pi = get_curr_proc();

    if (!new_brk || !is_page_aligned(new_brk) || new_brk < pi->initial_brk ||
        new_brk >= USER_MMAP_BEGIN)
        return pi->brk;

    preempt_guard no_preempt;
    if (new_brk > pi->brk)
        grow_heap(pi, new_brk);
    else
        shrink_heap(pi, new_brk);
    return pi->brk;
}

// Heap memory that a task holds across a sleep, recorded so that it goes when the task does.

#include "internal.h"

#include <zomek/kernel/kmalloc.h>

struct kernel_alloc {
    bintree_node node;
    void *vaddr;
    size_t size;
};

using alloc_tree = keyed_tree<&kernel_alloc::node, &kernel_alloc::vaddr>;

void *task_temp_kernel_alloc(size_t size)
{
    preempt_guard no_preempt;

    void *ptr = kmalloc(size);
    if (!ptr)
        return nullptr;

    auto *alloc = kalloc_obj<kernel_alloc>();
    if (!alloc) {
        kfree2(ptr, size);
        return nullptr;
    }

    *alloc = {.node = {}, .vaddr = ptr, .size = size};
    alloc_tree(get_curr_task()->kallocs_tree_root).insert(alloc);
    return ptr;
}

static void free_kernel_alloc(task *ti, kernel_alloc *alloc)
{
    alloc_tree(ti->kallocs_tree_root).remove(alloc);
    kfree2(alloc->vaddr, alloc->size);
    kfree_obj(alloc);
}

void task_temp_kernel_free(void *ptr)
{
    if (!ptr)
        return;

    preempt_guard no_preempt;
    task *curr = get_curr_task();
    kernel_alloc *alloc = alloc_tree(curr->kallocs_tree_root).find(ptr);
    ASSERT(alloc != NULL);
    free_kernel_alloc(curr, alloc);
}

void task_free_all_kernel_allocs(task *ti)
{
    while (ti->kallocs_tree_root)
        free_kernel_alloc(ti, ti->kallocs_tree_root);
}

// Waiting for any of several conditions at once.

#include <zomek/kernel/task.h>
#include <zomek/kernel/timer.h>

#include <span>

// Lets one task sleep until any of several things is signalled. Each element that is set sits in
// the wait list of one such thing, while the task itself sleeps on the waiter as a whole. A signal
// resets the element, which the task tests for before it sleeps.
static std::span<mwobj_elem> elements_of(mobj_waiter *w)
{
    return {w->elems, size_t(w->count)};
}

mobj_waiter *allocate_mobj_waiter(int count)
{
    size_t size;
    if (mul_overflows(count, sizeof(mwobj_elem), &size) ||
        add_overflows(size, sizeof(mobj_waiter), &size))
        return nullptr;

    auto *w = static_cast<mobj_waiter *>(task_temp_kernel_alloc(size));
    if (!w)
        return nullptr;

    w->count = count;
    for (mwobj_elem &e : elements_of(w))
        e = {};
    return w;
}

void free_mobj_waiter(mobj_waiter *w)
{
    if (!w)
        return;

    // Each element is unlinked first, since a wait list would otherwise keep a node in freed
    // memory.
    for (mwobj_elem &e : elements_of(w))
        mobj_waiter_reset(&e);
    task_temp_kernel_free(w);
}

void mobj_waiter_set(mobj_waiter *w, int index, wo_type type, void *ptr, list *wait_list)
{
    ASSERT(type != WOBJ_MWO_WAITER && type != WOBJ_MWO_ELEM);
    ASSERT(index >= 0 && index < w->count);

    preempt_guard no_preempt;
    mwobj_elem *e = &w->elems[index];

    // An element in use must leave its old list first, as wait_obj_set() asserts that the node is
    // unlinked.
    wait_obj_reset(&e->wobj);
    wait_obj_set(&e->wobj, WOBJ_MWO_ELEM, ptr, 0, wait_list);
    e->ti = get_curr_task();
    e->type = type;
}

void mobj_waiter_reset(mwobj_elem *e)
{
    wait_obj_reset(&e->wobj);
    e->ti = nullptr;
    e->type = WOBJ_NONE;
}

void mobj_waiter_reset2(mobj_waiter *w, int index)
{
    ASSERT(index >= 0 && index < w->count);
    mobj_waiter_reset(&w->elems[index]);
}

int mobj_waiter_sleep(mobj_waiter *w, u64 deadline)
{
    preempt_guard no_preempt;

    // Preemption stays off from this test into the sleep, so no other task can signal in between
    // and have its wake-up lost.
    for (const mwobj_elem &e : elements_of(w))
        if (mwobj_elem_is_signalled(&e))
            return 0;

    u32 timeout = NO_TIMEOUT;
    if (deadline != NO_DEADLINE) {
        timeout = ticks_until(deadline);
        if (timeout == 0)
            return -ETIME;
    }

    // After a timeout the caller still has one more look at what it waits for.
    return sleep_on_interruptible({WOBJ_MWO_WAITER, w}, timeout) == -EINTR ? -EINTR : 0;
}

// Sleeping and waking: the one mechanism under every lock, condition and timed wait.
//
// A sleeper records what it waits for in its task's wait object, which also links it into that
// thing's wait list. A waker takes the record back and makes the task runnable; a timer only makes
// it runnable, which is how the sleeper tells the two apart.
//
// Wait objects and wait lists are guarded by disabling preemption, so interrupt handlers keep off.

#pragma once

#include <zomek/common/list.h>

struct task;

enum wo_type : u32 {
    WOBJ_NONE,
    WOBJ_KMUTEX,
    WOBJ_KCOND,
    WOBJ_TASK,
    WOBJ_SEM,
    WOBJ_MWO_WAITER,
    WOBJ_MWO_ELEM,
};

struct wait_obj {
    void *ptr;    // what is waited for; null too for the id 0, so never test it for liveness
    u32 extra;    // WOBJ_SEM: the units wanted. WOBJ_TASK: the waiter's flags
    wo_type type; // WOBJ_NONE once the wait is over
    list_node wait_list_node;
};

// A wait list seen as its wait objects, longest waiter first.
using waiters_of = list_of<&wait_obj::wait_list_node>;

// A WOBJ_TASK wait holds an id, wait4's 0 and negative ones included, in place of a pointer.
inline void *id_as_wait_ptr(int id)
{
    return reinterpret_cast<void *>(long{id});
}

inline int wait_obj_id(const wait_obj *wo)
{
    return reinterpret_cast<long>(wo->ptr);
}

void wait_obj_set(wait_obj *wo, wo_type type, void *ptr, u32 extra, list *wait_list);

// Ends the wait, if there is one, and returns what `ptr` held.
void *wait_obj_reset(wait_obj *wo);

// What a task goes to sleep on. The default is nothing: only a timeout or a signal ends that.
struct wait_target {
    wo_type type = WOBJ_NONE;
    void *ptr = nullptr;
    u32 extra = 0;
    list *wait_list = nullptr;
};

constexpr u32 NO_TIMEOUT = 0;

// The caller has disabled preemption exactly once, and finds it so again afterwards. It therefore
// tests its condition and falls asleep in one step, and no wake-up can slip in between:
//
//     preempt_guard no_preempt;
//     while (!done())
//         if (int rc = sleep_on_interruptible(target))
//             return rc;
//
// Both give 0 when woken, by the target or by a signal, and -ETIME after `timeout` ticks; neither
// leaves a wait object or a timer behind. The second gives -EINTR instead of going to sleep with a
// signal pending, so in a loop like the above a condition that has come true wins over a signal.
int sleep_on(const wait_target &target, u32 timeout = NO_TIMEOUT);
[[nodiscard]] int sleep_on_interruptible(const wait_target &target, u32 timeout = NO_TIMEOUT);

// During a panic the waker is an interrupt handler, which preemption does not keep out of the
// sleeper's test. Every signal then calls this: one from an interrupt that came in on top of the
// sleeper ends its next sleep at once.
void keep_panic_wakeup();

// The first half of sleep_on(): the current task is marked as sleeping, but has yet to yield.
void prepare_to_wait_on(wo_type type, void *ptr, u32 extra, list *wait_list);

// Ends the task's wait and, if it sleeps, makes it runnable. Never yields.
void wake_up(task *ti);

// What a signal does to its target: wake_up(), unless it waits for a mutex or a semaphore.
void interrupt_sleep(task *ti);

// One of the conditions that a multi-object waiter watches. The element, not the task, stands in
// the condition's wait list, and leaves it when the condition is signalled.
struct mwobj_elem {
    wait_obj wobj; // of type WOBJ_MWO_ELEM
    task *ti;
    wo_type type; // of the real object; WOBJ_NONE while the element is unused
};

// Waits for any of several conditions. Each round of poll is: set every element, test every file,
// mobj_waiter_sleep(). Between those steps the task may block on anything else undisturbed.
struct mobj_waiter {
    int count;
    mwobj_elem elems[];
};

inline bool mwobj_elem_is_signalled(const mwobj_elem *e)
{
    return e->type != WOBJ_NONE && e->wobj.type == WOBJ_NONE;
}

// Null when out of memory. `count` may be 0.
[[nodiscard]] mobj_waiter *allocate_mobj_waiter(int count);
void free_mobj_waiter(mobj_waiter *w);

// Drops whatever the element watched before.
void mobj_waiter_set(mobj_waiter *w, int index, wo_type type, void *ptr, list *wait_list);
void mobj_waiter_reset(mwobj_elem *e);
void mobj_waiter_reset2(mobj_waiter *w, int index);

constexpr u64 NO_DEADLINE = ~u64{0};

// Called with preemption enabled. Does not sleep, but gives 0 if an element has been signalled
// since it was set, else -ETIME if get_ticks() has reached `deadline`, else -EINTR if a signal is
// pending. Otherwise it sleeps until one of those is likely, and gives 0: time for another round.
[[nodiscard]] int mobj_waiter_sleep(mobj_waiter *w, u64 deadline = NO_DEADLINE);

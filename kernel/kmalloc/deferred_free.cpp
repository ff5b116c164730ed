/*
 * Carries a free from the context that could not do it to a worker thread. defer_kfree() fills a
 * record with the call's arguments and queues it; do_deferred_kfree() repeats the call and gives
 * the record back. Records come from the allocator or, failing that, from a small static array
 * whose slots are claimed through their ptr field.
 */
#include "deferred_free.h"

#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/worker_thread.h>

struct deferred_kfree_ctx {
    void *ptr; // null in an emergency record that is free
    kmalloc_heap *heap;
    size_t size;
    u32 flags;
    bool is_emergency;
};

// A free must not depend on an allocation.
static deferred_kfree_ctx emergency_deferred_kfree_ctx_array[8];

static deferred_kfree_ctx *take_ctx(void *ptr)
{
    if (auto *ctx = kalloc_obj<deferred_kfree_ctx>()) {
        *ctx = {.ptr = ptr};
        return ctx;
    }

    for (deferred_kfree_ctx &ctx : emergency_deferred_kfree_ctx_array) {
        void *none = nullptr;
        // Claims the slot in one atomic step, so ptr must not be null: the slot would still look
        // free.
        if (atomic_compare_exchange(&ctx.ptr, &none, ptr)) {
            ctx.is_emergency = true;
            return &ctx;
        }
    }
    return nullptr;
}

static void release_ctx(deferred_kfree_ctx *ctx)
{
    if (ctx->is_emergency)
        atomic_store(&ctx->ptr, nullptr);
    else
        kfree_obj(ctx);
}

static void do_deferred_kfree(void *arg)
{
    auto *ctx = static_cast<deferred_kfree_ctx *>(arg);

    preempt_guard no_preempt;
    per_heap_kfree(ctx->heap, ctx->ptr, &ctx->size, ctx->flags);
    // Comes last, as per_heap_kfree() writes the size back into the record.
    release_ctx(ctx);
}

void defer_kfree(kmalloc_heap *h, void *ptr, size_t size, u32 flags)
{
    deferred_kfree_ctx *ctx = take_ctx(ptr);
    if (!ctx) {
        printk("kmalloc: ERROR: can't defer kfree %p: OOM\n", ptr);
        return;
    }

    ctx->heap = h;
    ctx->size = size;
    ctx->flags = flags;

    if (!wth_enqueue_anywhere(WTH_PRIO_HIGHEST, do_deferred_kfree, ctx)) {
        printk("kmalloc: ERROR: can't defer kfree %p: enqueue fail\n", ptr);
        release_ctx(ctx);
    }
}

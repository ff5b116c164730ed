// Walking a tree in order.

#include <zomek/common/assert.h>
#include <zomek/kernel/bintree.h>

#include "node.h"

// Finds the first and last objects of a tree, and visits its objects in order, forwards or
// backwards, without recursion. A walk keeps its place in a context: a stack of objects whose turn
// is still to come, and the subtree to enter next. The tree must keep its shape while a walk is
// under way.
static void *outermost(void *obj, side s, size_t node_off)
{
    while (obj && child(node_of(obj, node_off), s))
        obj = child(node_of(obj, node_off), s);
    return obj;
}

void *bintree_get_first_obj_internal(void *root, size_t node_off)
{
    return outermost(root, LEFT, node_off);
}

void *bintree_get_last_obj_internal(void *root, size_t node_off)
{
    return outermost(root, RIGHT, node_off);
}

void bintree_in_order_visit_start_internal(bintree_visit_ctx *ctx, void *root, size_t node_off,
                                           bool reverse)
{
    ctx->depth = 0;
    ctx->node_off = node_off;
    ctx->subtree = root;
    ctx->reverse = reverse;
}

void *bintree_in_order_visit_next(bintree_visit_ctx *ctx)
{
    const side lower = ctx->reverse ? RIGHT : LEFT;

    for (void *obj = ctx->subtree; obj; obj = child(node_of(obj, ctx->node_off), lower)) {
        ASSERT(ctx->depth < BINTREE_MAX_DEPTH);
        ctx->stack[ctx->depth++] = obj;
    }
    if (!ctx->depth)
        return nullptr;

    // With 2 above 1 and 3, the first call pushes 2 and 1 and returns 1, the second returns 2 and
    // leaves 3 as the subtree, and the third returns 3.
    void *obj = ctx->stack[--ctx->depth];
    ctx->subtree = child(node_of(obj, ctx->node_off), opposite(lower));
    return obj;
}

int bintree_in_order_visit_internal(void *root, bintree_visitor visit, void *arg, size_t node_off,
                                    bool reverse)
{
    bintree_visit_ctx ctx;
    bintree_in_order_visit_start_internal(&ctx, root, node_off, reverse);

    // A nonzero result from the visitor ends the walk early and is passed on to the caller.
    while (void *obj = bintree_in_order_visit_next(&ctx))
        if (int rc = visit(obj, arg))
            return rc;
    return 0;
}

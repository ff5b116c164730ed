// Finding, inserting and removing in the AVL tree.
//
// A "slot" is a place that holds a subtree: the root pointer, or a link in some node. A change
// remembers the slots on its way down and rebalances them on its way back.

#include <zomek/common/arith.h>
#include <zomek/common/assert.h>
#include <zomek/kernel/bintree.h>

#include "node.h"

namespace {

struct slot_path {
    void **slots[BINTREE_MAX_DEPTH];
    int depth = 0;

    void push(void **slot)
    {
        ASSERT(depth < BINTREE_MAX_DEPTH);
        slots[depth++] = slot;
    }
};

} // namespace

static int height_of(void *obj, size_t off)
{
    return obj ? node_of(obj, off)->height : -1;
}

static void update_height(bintree_node *node, size_t off)
{
    node->height = max(height_of(node->left_obj, off), height_of(node->right_obj, off)) + 1;
}

// Makes the child on the given side the root of the subtree in *obj_ref.
static void rotate_up(void **obj_ref, side from, size_t off)
{
    ASSERT(*obj_ref != NULL);
    bintree_node *orig_node = node_of(*obj_ref, off);

    void *rising_obj = child(orig_node, from);
    ASSERT(rising_obj != NULL);
    bintree_node *rising = node_of(rising_obj, off);

    child(orig_node, from) = child(rising, opposite(from));
    child(rising, opposite(from)) = *obj_ref;
    *obj_ref = rising_obj;

    update_height(orig_node, off);
    update_height(rising, off);
}

static void balance(void **slot, size_t off)
{
    bintree_node *node = node_of(*slot, off);
    const int tilt = height_of(node->left_obj, off) - height_of(node->right_obj, off);

    if (IN_RANGE_INC(tilt, -1, 1)) {
        update_height(node, off);
        return;
    }

    // One rotation would only move a tall inner grandchild across: turn it outwards first.
    const side heavy = tilt > 0 ? LEFT : RIGHT;
    ASSERT(child(node, heavy) != NULL); // it is two levels taller than the other side
    bintree_node *tall = node_of(child(node, heavy), off);
    if (height_of(child(tall, heavy), off) < height_of(child(tall, opposite(heavy)), off))
        rotate_up(&child(node, heavy), opposite(heavy), off);

    rotate_up(slot, heavy, off);
}

static void balance_path(slot_path *path, size_t off)
{
    while (path->depth)
        balance(path->slots[--path->depth], off);
}

// The slot that holds the object sought, or the empty one where it would be. `order` compares an
// object in the tree with what is sought; `path` receives the slots above the result.
template <typename Order>
static void **descend(void **slot, Order order, size_t off, slot_path *path)
{
    while (*slot) {
        const long diff = order(*slot);
        if (diff == 0)
            break;
        if (path)
            path->push(slot);
        slot = &child(node_of(*slot, off), diff < 0 ? RIGHT : LEFT);
    }
    return slot;
}

template <typename Order>
static bool insert(void **root_obj_ref, void *obj, Order order, size_t off)
{
    ASSERT(root_obj_ref != NULL);

    slot_path path;
    void **slot = descend(root_obj_ref, order, off, &path);
    if (*slot)
        return false;

    bintree_node_init(node_of(obj, off));
    *slot = obj;
    balance_path(&path, off);
    return true;
}

// The object in *slot has two children: the next object in order takes its place.
static void replace_by_successor(void **slot, slot_path *path, size_t off)
{
    bintree_node *node = node_of(*slot, off);
    path->push(slot);
    const int below = path->depth;

    void **successor_slot = &node->right_obj;
    while (node_of(*successor_slot, off)->left_obj) {
        path->push(successor_slot);
        successor_slot = &node_of(*successor_slot, off)->left_obj;
    }

    void *successor_obj = *successor_slot;
    bintree_node *successor = node_of(successor_obj, off);
    *successor_slot = successor->right_obj;
    *successor = *node;
    *slot = successor_obj;

    // The first slot below was a link of the removed object. It is the successor's now.
    if (path->depth > below)
        path->slots[below] = &successor->right_obj;
}

template <typename Order>
static void *remove(void **root_obj_ref, Order order, size_t off)
{
    ASSERT(root_obj_ref != NULL);

    slot_path path;
    void **slot = descend(root_obj_ref, order, off, &path);
    void *obj = *slot;
    if (!obj)
        return nullptr;

    const bintree_node *node = node_of(obj, off);
    if (node->left_obj && node->right_obj)
        replace_by_successor(slot, &path, off);
    else
        *slot = node->left_obj ? node->left_obj : node->right_obj;

    balance_path(&path, off);
    return obj;
}

static auto by_comparator(bintree_cmp cmp, const void *value)
{
    return [=](const void *obj) { return cmp(obj, value); };
}

static ulong word_at(const void *obj, size_t key_off)
{
    return *reinterpret_cast<const ulong *>(static_cast<const u8 *>(obj) + key_off);
}

static auto by_word(ulong key, size_t key_off)
{
    return [=](const void *obj) { return long(word_at(obj, key_off) - key); };
}

void *bintree_find_internal(void *root, const void *value, bintree_cmp cmp, size_t node_off)
{
    return *descend(&root, by_comparator(cmp, value), node_off, nullptr);
}

bool bintree_insert_internal(void **root_obj_ref, void *obj, bintree_cmp cmp, size_t node_off)
{
    return insert(root_obj_ref, obj, by_comparator(cmp, obj), node_off);
}

void *bintree_remove_internal(void **root_obj_ref, const void *value, bintree_cmp cmp,
                              size_t node_off)
{
    return remove(root_obj_ref, by_comparator(cmp, value), node_off);
}

void *bintree_find_ptr_internal(void *root, long key, size_t node_off, size_t key_off)
{
    return *descend(&root, by_word(key, key_off), node_off, nullptr);
}

bool bintree_insert_ptr_internal(void **root_obj_ref, void *obj, size_t node_off, size_t key_off)
{
    return insert(root_obj_ref, obj, by_word(word_at(obj, key_off), key_off), node_off);
}

void *bintree_remove_ptr_internal(void **root_obj_ref, const void *obj, size_t node_off,
                                  size_t key_off)
{
    return remove(root_obj_ref, by_word(word_at(obj, key_off), key_off), node_off);
}

// The two sides of a node, so that no algorithm has to be written again in a mirror.

#pragma once

#include <zomek/kernel/bintree.h>

enum side : bool {
    LEFT,
    RIGHT
};

inline side opposite(side s)
{
    return side(!s);
}

inline bintree_node *node_of(void *obj, size_t node_off)
{
    return reinterpret_cast<bintree_node *>(static_cast<u8 *>(obj) + node_off);
}

inline void *&child(bintree_node *node, side s)
{
    return s == LEFT ? node->left_obj : node->right_obj;
}

// Walks of a heap's tree. A node's number says where it is, so none needs a stack.

#include "block_tree.h"

#include <zomek/common/assert.h>
#include <zomek/common/string.h>

#include <span>

static u32 parent_of(u32 node)
{
    return (node - 1) / 2;
}

static u32 lower_child_of(u32 node)
{
    return 2 * node + 1;
}

static bool is_lower_child(u32 node)
{
    return node % 2 == 1;
}

// Node 0 has no buddy: node - 1 would wrap round, so callers test for the root first.
static u32 buddy_of(u32 node)
{
    return is_lower_child(node) ? node + 1 : node - 1;
}

// Only the two tree bits change. A granule's note of the memory behind it must survive splits and
// merges.
static void set_state(u8 &flags, u8 state)
{
    flags = (flags & ~(NODE_SPLIT | NODE_FULL)) | state;
}

// The nodes of `size` bytes that a block is made of are neighbours in the array.
static std::span<u8> nodes_within(const kmalloc_heap *h, heap_block b, size_t size)
{
    const size_t count = b.size >> std::countr_zero(size);
    // For the halves of node 1, count is 2 and the first index is (1 + 1) * 2 - 1 = 3: nodes 3 and
    // 4.
    return {h->metadata_nodes + (b.node + 1) * count - 1, count};
}

std::optional<heap_block> find_free_block(kmalloc_heap *h, heap_block within, size_t size)
{
    u8 *const nodes = h->metadata_nodes;

    for (heap_block b = within;;) {
        const u8 flags = nodes[b.node];

        if (b.size > size && !(flags & NODE_FULL)) {
            // Below a free node everything is free, so splitting one always leads to a match. A
            // search that fails has changed nothing.
            nodes[b.node] = flags | NODE_SPLIT;
            b = {lower_child_of(b.node), b.size / 2};
            continue;
        }

        if (!node_state(flags))
            return b;

        // A dead end: climb to the nearest lower half, and go on with its upper half.
        while (b.node != within.node && !is_lower_child(b.node))
            b = {parent_of(b.node), b.size * 2};
        if (b.node == within.node)
            return std::nullopt;
        // With nodes 3 to 6 as the lowest level, a dead end at 4 climbs to 1 and goes on at 2. One
        // at 6 climbs to the root and ends the search.
        b.node++;
    }
}

void mark_block_allocated(kmalloc_heap *h, heap_block b)
{
    u8 *const nodes = h->metadata_nodes;

    for (u32 node = b.node;; node = parent_of(node)) {
        nodes[node] |= NODE_FULL;
        // A parent is full only when both halves are. With node 3 full, allocating 4 fills 1 as
        // well, and the climb goes on from there.
        if (node == 0 || !(nodes[buddy_of(node)] & NODE_FULL))
            return;
    }
}

size_t mark_block_free(kmalloc_heap *h, heap_block b)
{
    u8 *const nodes = h->metadata_nodes;

    set_state(nodes[b.node], 0);
    while (b.node != 0 && !node_state(nodes[buddy_of(b.node)])) {
        b = {parent_of(b.node), b.size * 2};
        set_state(nodes[b.node], 0);
    }

    // Nothing above a node that is not full can be full.
    for (u32 node = b.node; node != 0 && (nodes[parent_of(node)] & NODE_FULL);) {
        node = parent_of(node);
        nodes[node] &= ~NODE_FULL;
    }
    return b.size;
}

size_t allocated_size_at(const kmalloc_heap *h, ulong vaddr)
{
    for (size_t size = h->size;; size /= 2) {
        const u8 flags = h->metadata_nodes[block_at(h, vaddr, size).node];
        if (!(flags & NODE_SPLIT))
            return flags & NODE_FULL ? size : 0;
    }
}

void internal_kmalloc_split_block(kmalloc_heap *h, heap_block b, size_t sub_size)
{
    ASSERT(std::has_single_bit(sub_size) && sub_size >= h->min_block_size);
    ASSERT(node_state(h->metadata_nodes[b.node]) == NODE_FULL);

    // Cutting 8 KB into 2 KB marks the 8 KB node and both 4 KB nodes split and full, and the four
    // 2 KB nodes just full. A sub_size above b.size changes nothing.
    for (size_t size = b.size; size >= sub_size; size /= 2)
        for (u8 &flags : nodes_within(h, b, size))
            set_state(flags, size > sub_size ? NODE_SPLIT | NODE_FULL : NODE_FULL);
}

size_t internal_kmalloc_coalesce_block(kmalloc_heap *h, heap_block b)
{
    ASSERT(node_state(h->metadata_nodes[b.node]));

    size_t free_bytes = b.size;
    bool any_split = true;

    // Goes down a level for as long as the last one had a split node. In 8 KB with 4 KB and 2 KB
    // allocated, 8 - 4 - 2 leaves 2 KB free.
    for (size_t size = b.size; any_split; size /= 2) {
        any_split = false;
        for (u8 &flags : nodes_within(h, b, size)) {
            if (flags & NODE_SPLIT)
                any_split = true;
            else if (flags & NODE_FULL)
                free_bytes -= size;
            set_state(flags, 0);
        }
    }

    set_state(h->metadata_nodes[b.node], NODE_FULL);
    return free_bytes;
}

void copy_block_tree(kmalloc_heap *to, const kmalloc_heap *from)
{
    heap_block old_root = root_block(to);
    for (; old_root.size > from->size;
         old_root = {lower_child_of(old_root.node), old_root.size / 2})
        to->metadata_nodes[old_root.node] = NODE_SPLIT;

    // Levels are copied one by one because their indexes shift: in a heap twice the size, old node
    // 0 becomes 1, and old 1 and 2 become 3 and 4.
    for (size_t size = from->size; size >= from->min_block_size; size /= 2) {
        const std::span<u8> level = nodes_within(from, root_block(from), size);
        memcpy(nodes_within(to, old_root, size).data(), level.data(), level.size());
    }
}

// The intrusive AVL tree: an ordered set that never allocates and never recurses.
//
// A tree is a pointer to its root object, and links point at objects too. The functions are
// untyped; the views at the end of this file are what the kernel uses. Each tree is guarded by
// whatever guards its owner.

#pragma once

#include <zomek/common/member.h>

#include <type_traits>

struct bintree_node {
    void *left_obj;
    void *right_obj;
    u16 height; // 0 for a leaf
};

// Enough for any tree of fewer than about two million objects.
constexpr int BINTREE_MAX_DEPTH = 32;

// An in-order walk in progress. The tree must not change meanwhile.
struct bintree_visit_ctx {
    void *stack[BINTREE_MAX_DEPTH]; // the objects whose lower side is being walked
    int depth;
    size_t node_off;
    void *subtree; // to be entered by the next step
    bool reverse;
};

// Negative when the object in the tree sorts before the value sought, 0 when they are equal.
using bintree_cmp = long (*)(const void *obj, const void *value);
using bintree_visitor = int (*)(void *obj, void *arg);

inline void bintree_node_init(bintree_node *node)
{
    *node = {};
}

void *bintree_find_internal(void *root, const void *value, bintree_cmp cmp, size_t node_off);
bool bintree_insert_internal(void **root_obj_ref, void *obj, bintree_cmp cmp, size_t node_off);
void *bintree_remove_internal(void **root_obj_ref, const void *value, bintree_cmp cmp,
                              size_t node_off);

// The same, ordered by a word in each object. One tree's keys lie within 2^31 of each other.
void *bintree_find_ptr_internal(void *root, long key, size_t node_off, size_t key_off);
bool bintree_insert_ptr_internal(void **root_obj_ref, void *obj, size_t node_off, size_t key_off);
void *bintree_remove_ptr_internal(void **root_obj_ref, const void *obj, size_t node_off,
                                  size_t key_off);

void *bintree_get_first_obj_internal(void *root, size_t node_off);
void *bintree_get_last_obj_internal(void *root, size_t node_off);

// Stops at the first visit that returns non-zero, and returns that.
int bintree_in_order_visit_internal(void *root, bintree_visitor visit, void *arg, size_t node_off,
                                    bool reverse);
void bintree_in_order_visit_start_internal(bintree_visit_ctx *ctx, void *root, size_t node_off,
                                           bool reverse);
void *bintree_in_order_visit_next(bintree_visit_ctx *ctx);

// A tree seen as its elements, in order: `for (task &ti : tree_of<&task::tree_node>(root))`.
template <auto Node>
class tree_of {
public:
    using element = owner_of<Node>;

    class iterator {
    public:
        iterator(element *root, bool reverse)
        {
            bintree_in_order_visit_start_internal(&ctx_, root, offset_of<Node>(), reverse);
            ++*this;
        }

        element &operator*() const { return *at_; }
        void operator++() { at_ = static_cast<element *>(bintree_in_order_visit_next(&ctx_)); }
        bool operator!=(std::nullptr_t) const { return at_; }

    private:
        bintree_visit_ctx ctx_;
        element *at_;
    };

    explicit tree_of(element *&root) : root_(root) {}

    iterator begin() const { return {root_, false}; }
    std::nullptr_t end() const { return nullptr; }

    element *first() const { return typed(bintree_get_first_obj_internal(root_, node_off())); }
    element *last() const { return typed(bintree_get_last_obj_internal(root_, node_off())); }

protected:
    static size_t node_off() { return offset_of<Node>(); }
    static element *typed(void *obj) { return static_cast<element *>(obj); }
    void **root_ref() const { return reinterpret_cast<void **>(&root_); }

    element *&root_;
};

// The default order of a keyed_tree: the key is a word, compared as the _ptr functions do.
constexpr std::nullptr_t BY_WORD = nullptr;

// A tree ordered by one member of its elements:
//
//     using task_tree = keyed_tree<&task::tree_node, &task::tid>;
//     task *ti = task_tree(root).find(tid);
//
// A key that is no word needs a Compare(key in the tree, key sought), which answers like strcmp.
template <auto Node, auto Key, auto Compare = BY_WORD>
class keyed_tree : public tree_of<Node> {
    using base = tree_of<Node>;
    using base::node_off, base::typed, base::root_ref, base::root_;

    static constexpr bool by_word = std::is_null_pointer_v<decltype(Compare)>;
    static_assert(!by_word || sizeof(field_of<Key>) == sizeof(long));

public:
    using typename base::element;
    using key_type = std::decay_t<const field_of<Key>>;
    using base::base;

    element *find(key_type key) const
    {
        if constexpr (by_word)
            return typed(bintree_find_ptr_internal(root_, (long)key, node_off(), offset_of<Key>()));
        else
            return typed(bintree_find_internal(root_, &key, compare_with_key, node_off()));
    }

    // False, with nothing changed, when the key is taken. The element's node needs no setting up.
    bool insert(element *e) const
    {
        if constexpr (by_word)
            return bintree_insert_ptr_internal(root_ref(), e, node_off(), offset_of<Key>());
        else
            return bintree_insert_internal(root_ref(), e, compare_elements, node_off());
    }

    // Removes and returns the element with e's key; null when there is none.
    element *remove(const element *e) const
    {
        if constexpr (by_word)
            return typed(bintree_remove_ptr_internal(root_ref(), e, node_off(), offset_of<Key>()));
        else
            return typed(bintree_remove_internal(root_ref(), e, compare_elements, node_off()));
    }

private:
    static key_type key_of(const void *obj) { return static_cast<const element *>(obj)->*Key; }

    static long compare_with_key(const void *obj, const void *key)
    {
        return Compare(key_of(obj), *static_cast<const key_type *>(key));
    }

    static long compare_elements(const void *a, const void *b)
    {
        return Compare(key_of(a), key_of(b));
    }
};

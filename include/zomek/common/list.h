// The intrusive list: circular, doubly linked, never allocating and never owning.
// Each list is guarded by whatever guards its owner.

#pragma once

#include <zomek/common/member.h>

// A node on no list is self-linked, zero-filled, or stale (see list_remove).
struct list_node {
    list_node *next;
    list_node *prev;
};

struct list {
    list_node head;
};

// For a list that must be ready before any constructor runs: `constinit list l = empty_list(l);`
constexpr list empty_list(list &l)
{
    return {{&l.head, &l.head}};
}

inline void list_node_init(list_node *n)
{
    n->next = n->prev = n;
}

inline void list_init(list *l)
{
    list_node_init(&l->head);
}

inline bool list_node_is_null(const list_node *n)
{
    return !n->next && !n->prev;
}

inline bool list_node_is_empty(const list_node *n)
{
    return n->next == n && n->prev == n;
}

inline bool list_is_empty(const list *l)
{
    return list_node_is_empty(&l->head);
}

inline bool list_is_node_in_list(const list_node *n)
{
    return !list_node_is_empty(n) && n->prev->next == n && n->next->prev == n;
}

inline void list_add_after(list_node *pos, list_node *n)
{
    list_node *next = pos->next;
    n->next = next;
    n->prev = pos;
    pos->next = n;
    next->prev = n;
}

inline void list_add_before(list_node *pos, list_node *n)
{
    list_add_after(pos->prev, n);
}

inline void list_add_tail(list *l, list_node *n)
{
    list_add_before(&l->head, n);
}

// Leaves the node's own links as they were, so a walk that stands on it can go on.
inline void list_remove(list_node *n)
{
    n->prev->next = n->next;
    n->next->prev = n->prev;
}

// A list seen as its elements:
//
//     for (task &child : list_of<&task::siblings_node>(pi->children))
//
// The loop's body may remove, and even free, the element it stands on, but no other.
template <auto Node>
class list_of {
public:
    using element = owner_of<Node>;

    class iterator {
    public:
        explicit iterator(list_node *at) : at_(at), next_(at->next) {}
        element &operator*() const { return *container_of<Node>(at_); }
        void operator++() { *this = iterator(next_); }
        bool operator!=(const list_node *end) const { return at_ != end; }

    private:
        list_node *at_;
        list_node *next_;
    };

    explicit list_of(const list &l) : head_(&l.head) {}

    iterator begin() const { return iterator(head_->next); }
    const list_node *end() const { return head_; }

    // Each is null when there is no such element.
    element *first() const { return element_at(head_->next); }
    element *last() const { return element_at(head_->prev); }
    element *after(const element *e) const { return element_at((e->*Node).next); }

private:
    element *element_at(list_node *n) const { return n == head_ ? nullptr : container_of<Node>(n); }

    const list_node *head_;
};

/*
 * Keeps the tree of named nodes, linked by parent, first child and next sibling, and finds, adds,
 * removes and walks them. create_root comes first, since absolute paths start at root and
 * add_child measures depth up to it. Each node carries one reference for its place in the tree,
 * which remove_leaf gives up; a node that is held elsewhere outlives its removal, with a null
 * parent, and its hooks run only when the last reference goes. path_text turns nodes and paths
 * back into text for messages.
 */
#include "namespace.h"

#include <zomek/common/string.h>

namespace aml {

// Real machines stay below 16. The limit bounds each search, and the paths of the kernel's mirror.
static constexpr u32 MAX_DEPTH = 32;

node *root;

node::~node()
{
    // Each hook is unlinked before its handler runs, so the handler finds a list without it. The
    // newest goes first.
    while (hook *h = hooks) {
        hooks = h->next;
        if (h->on_delete)
            h->on_delete(this, h->context);
        destroy(h);
    }
}

static node *new_node(name_seg name)
{
    const ref<node> made = make<node>();
    if (made)
        made->name = name;
    // This second reference is the tree's own; the first goes with the local ref on return.
    retain(made);
    return made;
}

acpi_status create_root()
{
    root = new_node(seg("\\"));
    if (!root)
        return AE_NO_MEMORY;
    root->content.type = kind::scope;
    return AE_OK;
}

node *dealias(node *n)
{
    return n && n->content.type == kind::alias ? n->content.as<node>() : n;
}

node *find_child(const node *parent, name_seg name)
{
    node *child = parent ? parent->first_child : nullptr;
    while (child && child->name != name)
        child = child->next_sibling;
    return dealias(child);
}

// Follows the path's prefix and its first `count` segments.
static node *descend(node *scope, const name_path &path, u32 count)
{
    node *n = path.absolute ? root : scope;
    // One caret too many climbs past the root to null, and the result is then null.
    for (u32 i = 0; n && i < path.carets; i++)
        n = n->parent;
    for (u32 i = 0; n && i < count; i++)
        n = find_child(n, path[i]);
    return n;
}

static node *search_upwards(const node *scope, name_seg name)
{
    for (; scope; scope = scope->parent)
        if (node *found = find_child(scope, name))
            return found;
    return nullptr;
}

node *lookup(node *scope, const name_path &path)
{
    // Only a single segment without a prefix is sought in the enclosing scopes too; ^ABCD or
    // ABCD.EFGH must match exactly from its starting point.
    const bool bare = !path.absolute && !path.carets && path.count == 1;
    return bare ? search_upwards(scope, path[0]) : descend(scope, path, path.count);
}

node *lookup_text(node *scope, const char *path, bool search_enclosing)
{
    if (search_enclosing && strlen(path) <= sizeof(name_seg))
        if (node *found = search_upwards(scope, seg(path)))
            return found;

    if (*path == '\\') {
        scope = root;
        path++;
    }
    for (; scope && *path == '^'; path++)
        scope = scope->parent;

    while (scope && *path) {
        scope = find_child(scope, seg(path));
        // Steps over the segment and its dot: from _SB.PCI0 it leaves PCI0. A fifth character in a
        // segment makes the path invalid.
        for (u32 length = 0; *path && *path++ != '.';)
            if (++length > sizeof(name_seg))
                return nullptr;
    }
    return scope;
}

acpi_status add_child(node *parent, name_seg name, node *&out)
{
    u32 depth = 0;
    // A null on the way up means that the parent was not found or has been removed from the tree.
    // A parent 31 levels below the root is the deepest that may take a child.
    for (const node *n = parent; n != root; n = n->parent) {
        if (!n)
            return AE_NOT_FOUND;
        if (++depth == MAX_DEPTH)
            return AE_AML_TOO_DEEP;
    }

    // The search for a duplicate ends at the null link of the last sibling, so children stay in
    // the order they were added.
    node **link = &parent->first_child;
    for (; *link; link = &(*link)->next_sibling)
        if ((*link)->name == name)
            return AE_ALREADY_EXISTS;

    out = *link = new_node(name);
    if (!out)
        return AE_NO_MEMORY;
    out->parent = parent;
    out->temporary = parent->temporary;
    return AE_OK;
}

acpi_status add_node(node *scope, const name_path &path, node *&out)
{
    if (!path.count)
        return AE_AML_OPERAND_VALUE;
    // Only the last segment is created; those before it must exist, or add_child gets a null
    // parent.
    return add_child(descend(scope, path, path.count - 1), path[path.count - 1], out);
}

acpi_status add_hook(node *n, const hook &model)
{
    hook *h = create<hook>();
    if (!h)
        return AE_NO_MEMORY;
    *h = model;
    h->next = std::exchange(n->hooks, h);
    return AE_OK;
}

// Emptying the node breaks whatever cycle of references ran through it.
static void remove_leaf(node *leaf)
{
    if (leaf->parent) {
        node **link = &leaf->parent->first_child;
        while (*link != leaf)
            link = &(*link)->next_sibling;
        *link = leaf->next_sibling;
    }
    // The null parent marks the node as removed for remove_node and add_child, should a reference
    // still keep it alive.
    leaf->parent = leaf->next_sibling = nullptr;
    leaf->content.set(kind::none, nullptr);
    release(leaf);
}

static void remove_subtree(node *top)
{
    // Children go before their parent, without recursion: if top has A and C, and A has B, the
    // order is B, A, C, top. The parent is read before remove_leaf clears it.
    for (node *n = top; n != top || top->first_child;) {
        if (n->first_child)
            n = n->first_child;
        else
            remove_leaf(std::exchange(n, n->parent));
    }
    remove_leaf(top);
}

void remove_node(node *n)
{
    if (n->parent)
        remove_subtree(n);
}

void destroy_namespace()
{
    if (root)
        remove_subtree(std::exchange(root, nullptr));
}

node *next_in_walk(node *n, bool enter_children)
{
    do {
        if (enter_children && n->first_child) {
            n = n->first_child;
        } else {
            while (n && !n->next_sibling)
                n = n->parent;
            n = n ? n->next_sibling : nullptr;
        }
        // Children of a temporary node are temporary too, so its whole subtree is passed over.
        enter_children = false;
    } while (n && n->temporary);
    return n;
}

void path_text::prepend(char c)
{
    // The text grows from the end of the buffer towards its start; once full, it loses its leading
    // characters.
    if (start_)
        text_[--start_] = c;
}

void path_text::prepend(name_seg name)
{
    if (*c_str())
        prepend('.');
    // The name's first character is in its lowest byte, so going backwards starts with the
    // highest.
    for (int shift = 24; shift >= 0; shift -= 8)
        prepend(char(name >> shift));
}

path_text::path_text(const node *n)
{
    for (; n && n != root; n = n->parent)
        prepend(n->name);
    prepend('\\');
}

path_text::path_text(const name_path &path)
{
    for (u32 i = path.count; i--;)
        prepend(path[i]);
    for (u32 i = 0; i < path.carets; i++)
        prepend('^');
    if (path.absolute)
        prepend('\\');
}

} // namespace aml

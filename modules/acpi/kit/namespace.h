// The namespace: a tree of four-character names, each holding a value.
// Everything here needs the interpreter lock.

#pragma once

#include "stream.h"
#include "value.h"

namespace aml {

// Something that the kernel has hung on a node: attached data, or a notify handler.
struct hook {
    hook *next = nullptr;
    acpi_data_handler on_delete = nullptr;
    acpi_notify_handler_fn on_notify = nullptr;
    u32 notify_kinds = 0;
    void *context = nullptr;
};

// Being in the tree counts as one reference. Others may keep a removed node, which is empty.
struct node : counted {
    name_seg name = 0;
    bool temporary = false; // declared by a running method, or inside such a node
    node *parent = nullptr; // null for the root and once removed
    node *first_child = nullptr;
    node *next_sibling = nullptr;
    ref<node> declared_before; // by the same call; see frame::declared
    hook *hooks = nullptr;
    value content;

    ~node();
};

// A name in a package outside any method. It may well be declared further on, or in another table.
struct late_name : counted {
    ref<node> scope;
    name_path path;
};

// Null outside AcpiInitializeSubsystem .. AcpiTerminate.
extern node *root;

acpi_status create_root();
void destroy_namespace();

// The lookups give null for a missing name, and for an alias the node that it stands for.
node *dealias(node *n);
node *find_child(const node *parent, name_seg name);

// By AML's rules: a single bare segment is looked for in every enclosing scope too.
node *lookup(node *scope, const name_path &path);

// For a path written out, such as "^PCI0._ADR".
node *lookup_text(node *scope, const char *path, bool search_enclosing = false);

// Appends an empty node to the parent's children, or gives AE_ALREADY_EXISTS.
acpi_status add_child(node *parent, name_seg name, node *&out);
acpi_status add_node(node *scope, const name_path &path, node *&out);

acpi_status add_hook(node *n, const hook &model);

// Takes a node and all below it out of the tree, unless that has happened already.
void remove_node(node *n);

// Parents come before children, and temporary nodes not at all; null at the end.
node *next_in_walk(node *n, bool enter_children = true);

// A path as text for a message. One that is too long loses its beginning.
class path_text {
public:
    explicit path_text(const node *n);
    explicit path_text(const name_path &path);

    const char *c_str() const { return text_ + start_; }

private:
    void prepend(char c);
    void prepend(name_seg name);

    char text_[63] = {};
    u8 start_ = sizeof(text_) - 1;
};

} // namespace aml

// The entries of a directory that lives in the heap: a tree to find them by name, and a list to
// report them in the order they came. Guarded by the filesystem's lock.

#pragma once

#include <zomek/common/errno.h>
#include <zomek/common/list.h>
#include <zomek/common/string.h>
#include <zomek/kernel/bintree.h>
#include <zomek/kernel/fs/fs.h>

// One heap block of `Size` bytes, which is what limits the name. An Inode has `ino` and `type`.
template <typename Inode, size_t Size>
struct dir_table_entry {
    static constexpr size_t MAX_NAME_LEN =
        Size - sizeof(bintree_node) - sizeof(list_node) - sizeof(Inode *) - sizeof(u8) - 1;

    bintree_node node;
    list_node lnode;
    Inode *inode;
    u8 name_len; // with the NUL
    char name[MAX_NAME_LEN + 1];

    // Takes the name from a path: it ends at the first '/'. 0, -ENOENT or -ENAMETOOLONG.
    [[nodiscard]] int set_name(const char *component)
    {
        const size_t len = path_component_len(component);
        if (len == 0 || len > MAX_NAME_LEN)
            return len ? -ENAMETOOLONG : -ENOENT;

        memcpy(name, component, len);
        name[len] = '\0';
        name_len = len + 1;
        return 0;
    }
};

template <typename Entry>
struct dir_table {
    size_t num_entries; // "." and ".." included
    Entry *entries_tree_root;
    list entries_list;

    auto by_name() { return keyed_tree<&Entry::node, &Entry::name, strcmp>(entries_tree_root); }
    auto in_order() const { return list_of<&Entry::lnode>(entries_list); }

    void init()
    {
        *this = {};
        list_init(&entries_list);
    }

    // False, with nothing changed, when the name is taken.
    [[nodiscard]] bool add(Entry *e)
    {
        if (!by_name().insert(e))
            return false;

        list_add_tail(&entries_list, &e->lnode);
        num_entries++;
        return true;
    }

    void remove(Entry *e)
    {
        by_name().remove(e);
        list_remove(&e->lnode);
        num_entries--;
    }

    Entry *find(const char *name, size_t len)
    {
        if (len > Entry::MAX_NAME_LEN)
            return nullptr;

        char key[Entry::MAX_NAME_LEN + 1];
        memcpy(key, name, len);
        key[len] = '\0';
        return by_name().find(key);
    }

    // The answer of a get_entry operation; `dir` is the inode that owns this table.
    fs_path look_up(vfs_inode_ptr dir, const char *name, size_t len)
    {
        Entry *e = find(name, len);
        return {e ? e->inode : nullptr, dir, e, e ? e->inode->type : VFS_NONE};
    }

    // A listing's cursor is the entry that it reports next, or null at the end.
    Entry *cursor_at(u64 index) const
    {
        Entry *e = in_order().first();
        for (; e && index > 0; index--)
            e = in_order().after(e);
        return e;
    }

    // The body of a getdents operation. The cursor is the `next_entry` of a position's mark.
    int report(void **cursor, get_dents_func_cb cb, void *arg) const
    {
        while (const Entry *e = static_cast<const Entry *>(*cursor)) {
            const vfs_dirent dirent = {e->inode->ino, e->inode->type, e->name_len, e->name};
            if (int rc = cb(&dirent, arg))
                return rc;
            *cursor = in_order().after(e);
        }
        return 0;
    }
};

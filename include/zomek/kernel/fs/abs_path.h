// Paths as mere text: nothing here looks at a filesystem.

#pragma once

#include <zomek/kernel/fs/vfs_path.h>

// The absolute path of the directory that a walk has reached, kept up as the walk goes: a name
// goes on the end and ".." takes the last one off. The walk puts a link's target in place of the
// link, so no link is named. The text begins and ends with '/', and the root is "/".
//
// Names that the room cannot hold are only counted, so that the ".." that climb back out of them
// find the text whole.
struct abs_path {
    char *text; // MAX_PATH bytes, the caller's
    size_t len = 0;
    size_t names_beyond = 0;

    // `dir` begins and ends with '/'.
    void start_at(const char *dir);

    // A component of a path: a name, "." or "..".
    void step(const char *name, size_t name_len);

    bool fits() const { return !names_beyond; }
};

// The in-memory filesystem: the only one that programs can change. It lives in the kernel's heap.

#pragma once

#include <zomek/common/types.h>

struct fs;

// An instance with an empty root directory, whose files may hold up to `size` bytes of data; null
// when memory runs out. It is never destroyed.
[[nodiscard]] fs *ramfs_create(size_t size);

// The in-memory filesystem: the only one that programs can change. It lives in the kernel's heap.

#pragma once

struct fs;

// An instance with an empty root directory; null when memory runs out. It is never destroyed.
[[nodiscard]] fs *ramfs_create();

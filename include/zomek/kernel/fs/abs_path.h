// Paths as mere text: nothing here looks at a filesystem, so links are not followed.

#pragma once

#include <zomek/common/types.h>

// Joins `path` to `str_cwd`, which starts and ends with '/', leaving no ".", ".." or "//".
// The result ends in '/' if it is the root or if `path` did. 0, -ENOENT or -ENAMETOOLONG.
[[nodiscard]] int compute_abs_path(const char *path, const char *str_cwd, char *dest,
                                   size_t dest_size);

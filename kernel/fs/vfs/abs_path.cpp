#include <zomek/common/assert.h>
#include <zomek/common/errno.h>
#include <zomek/common/string.h>
#include <zomek/kernel/fs/abs_path.h>
#include <zomek/kernel/fs/vfs_path.h>

// [dest, *pd) is a path that ends in '/', before and after. The root stays the root.
static void drop_last_component(char **pd, const char *dest)
{
    char *d = *pd - 1;
    ASSERT(*d == '/');

    if (d == dest)
        return;
    while (d[-1] != '/')
        d--;
    *pd = d;
}

int compute_abs_path(const char *path, const char *str_cwd, char *dest, size_t dest_size)
{
    ASSERT(*str_cwd == '/');
    if (!*path)
        return -ENOENT;

    const bool ends_in_slash = path[strlen(path) - 1] == '/';
    if (*path == '/') {
        str_cwd = "/";
        path++;
    }

    const size_t cl = strlen(str_cwd);
    ASSERT(str_cwd[cl - 1] == '/');
    if (dest_size < cl + strlen(path) + 1)
        return -ENAMETOOLONG;

    memcpy(dest, str_cwd, cl); // NOLINT(bugprone-not-null-terminated-result): the NUL comes last
    char *d = dest + cl;

    // Every component is written with a '/' after it. The last may borrow the NUL's byte for that.
    while (*path) {
        const size_t len = path_component_len(path);

        if (len == 2 && path[0] == '.' && path[1] == '.') {
            drop_last_component(&d, dest);
        } else if (len > 1 || (len == 1 && path[0] != '.')) {
            memcpy(d, path, len);
            d += len;
            *d++ = '/';
        }
        path += len + (path[len] == '/');
    }

    if (d > dest + 1 && !ends_in_slash)
        d--;
    *d = '\0';
    return 0;
}

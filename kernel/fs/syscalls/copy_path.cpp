/*
 * Copies user paths into kernel buffers, turning a positive result of the string copy into
 * -ENAMETOOLONG.
 */
#include "copy_path.h"

#include <zomek/kernel/user_copy.h>

int copy_path(path_buf &dest, user_path src)
{
    const int rc = copy_str_from_user(dest, src, sizeof(dest), nullptr);
    return rc > 0 ? -ENAMETOOLONG : rc;
}

int copy_nonnull_path(path_buf &dest, user_path src)
{
    size_t used = 0;
    return duplicate_user_path(dest, src, sizeof(dest), &used);
}

// Takes the commit text of a build record apart.

#include <zomek/common/arith.h>
#include <zomek/common/build_info.h>
#include <zomek/common/string.h>

// `dest` is zero-filled, so what is cut still ends in a NUL.
template <size_t N>
static void copy_cut(char (&dest)[N], const char *src, size_t len)
{
    memcpy(dest, src, min(len, N - 1));
}

void extract_commit_hash_and_date(const build_info *info, commit_hash_and_date *out)
{
    const char *text = info->commit;

    *out = {};
    out->dirty = !strncmp(text, "dirty:", strlen("dirty:"));
    if (out->dirty)
        text += strlen("dirty:");

    const char *space = strstr(text, " ");
    copy_cut(out->hash, text, space ? space - text : strlen(text));
    if (!space)
        return;

    copy_cut(out->date, space + 1, strlen(space + 1));
    if (const char *tags = strstr(space, "tags:")) {
        tags += strlen("tags:");
        copy_cut(out->tags, tags, strlen(tags));
    }
}

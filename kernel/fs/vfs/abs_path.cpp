#include <zomek/common/assert.h>
#include <zomek/common/string.h>
#include <zomek/kernel/fs/abs_path.h>

void abs_path::start_at(const char *dir)
{
    len = strlen(dir);
    ASSERT(dir[0] == '/' && dir[len - 1] == '/' && len < MAX_PATH);
    memcpy(text, dir, len + 1);
    names_beyond = 0;
}

void abs_path::step(const char *name, size_t name_len)
{
    ASSERT(name_len > 0);
    if (name_len == 1 && name[0] == '.')
        return;

    if (name_len == 2 && name[0] == '.' && name[1] == '.') {
        if (names_beyond) {
            names_beyond--;
        } else if (len > 1) {
            for (len--; text[len - 1] != '/'; len--)
                continue;
            text[len] = '\0';
        }
        return;
    }

    // The name, its '/' and the NUL.
    if (names_beyond || len + name_len + 2 > MAX_PATH) {
        names_beyond++;
        return;
    }
    memcpy(text + len, name, name_len);
    len += name_len;
    text[len++] = '/';
    text[len] = '\0';
}

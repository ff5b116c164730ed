// Short (8.3) names, and the long names that are pieced together from the entries before them.

#include <zomek/common/fat32_base.h>
#include <zomek/common/string.h>

#include <array>
#include <bit>

// Builds readable names from directory entries. Long names come in pieces ahead of their short
// entry: the context collects these in reverse, and finalizing checks them against the short
// name's checksum and turns them round. If that yields nothing, callers have the short name to
// fall back on. The context must be cleared between files, or pieces of one could pass to another.
constexpr size_t BASE_LEN = 8;
constexpr size_t EXT_LEN = 3;
constexpr int CHARS_PER_LONG_ENTRY = 13;

static constexpr auto fat32_valid_chars = [] {
    std::array<bool, 256> valid{};
    // Space, '!' and '"' lie below this range, so a long name that contains one is rejected.
    for (int c = '#'; c <= '~'; c++)
        valid[c] = true;
    for (char c : "*/:<>?\\|")
        valid[c] = false;
    return valid;
}();

bool fat32_is_valid_filename_character(char c)
{
    return fat32_valid_chars[static_cast<u8>(c)];
}

static char *append_name_part(char *out, const u8 *part, size_t len, bool lower_case)
{
    // Short names are padded with spaces, so the first one ends the part.
    for (size_t i = 0; i < len && part[i] != ' '; i++)
        *out++ = lower_case ? tolower(part[i]) : part[i];
    return out;
}

void fat_get_short_name(const fat_entry *e, char name[FAT_SHORT_NAME_SIZE])
{
    // At most 8 + 1 + 3 characters and a NUL are written: "README  TXT" becomes "README.TXT", and
    // a blank extension gets no dot.
    const u8 *ext = e->DIR_Name + BASE_LEN;

    name = append_name_part(name, e->DIR_Name, BASE_LEN, e->DIR_NTRes & FAT_NTRES_LOWER_BASE);
    if (*ext != ' ') {
        *name++ = '.';
        name = append_name_part(name, ext, EXT_LEN, e->DIR_NTRes & FAT_NTRES_LOWER_EXT);
    }
    *name = '\0';
}

u8 shortname_checksum(const u8 name[11])
{
    u8 sum = 0;
    for (size_t i = 0; i < BASE_LEN + EXT_LEN; i++)
        sum = std::rotr(sum, 1) + name[i];
    return sum;
}

void fat_forget_long_name(fat_walk_long_name_ctx *ctx)
{
    ctx->is_valid = false;
    ctx->lname_sz = 0;
    // No checksum byte equals -1, so the next piece is certain to start a new name.
    ctx->lname_chksum = -1;
}

static u16 char_at(const fat_long_entry *le, int i)
{
    // The 13 characters lie in three fields of 5, 6 and 2.
    return i < 5 ? le->LDIR_Name1[i] : i < 11 ? le->LDIR_Name2[i - 5] : le->LDIR_Name3[i - 11];
}

void fat_handle_long_dir_entry(fat_walk_long_name_ctx *ctx, const fat_long_entry *le)
{
    // Pieces of one name share a checksum. One bad character spoils the name until a different
    // checksum arrives.
    if (ctx->lname_chksum != le->LDIR_Chksum) {
        ctx->is_valid = true;
        ctx->lname_sz = 0;
        ctx->lname_chksum = le->LDIR_Chksum;
    }

    int count = 0;
    while (count < CHARS_PER_LONG_ENTRY && char_at(le, count) != 0 && char_at(le, count) != 0xFF)
        count++;

    // The pieces arrive last one first, so appending each backwards reverses the whole name.
    while (ctx->is_valid && count > 0) {
        const u16 c = char_at(le, --count);
        if (c > 0xFF || !fat32_is_valid_filename_character(c) || ctx->lname_sz == FAT_LONG_NAME_MAX)
            ctx->is_valid = false;
        else
            ctx->lname_buf[ctx->lname_sz++] = c;
    }
}

const char *finalize_long_name(fat_walk_long_name_ctx *ctx, const fat_entry *e)
{
    if (!ctx->is_valid || !ctx->lname_sz || ctx->lname_chksum != shortname_checksum(e->DIR_Name))
        return nullptr;

    // The NUL must come first, since str_reverse() checks the length against it. The name lies in
    // the context, and later pieces overwrite it.
    ctx->lname_buf[ctx->lname_sz] = '\0';
    str_reverse(ctx->lname_buf, ctx->lname_sz);
    return ctx->lname_buf;
}

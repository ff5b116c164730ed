// Coverage data. The records are the compiler's, and so is the file format: both are GCC 12's.

#include <zomek/common/string.h>
#include <zomek/kernel/user_copy.h>

#include "gcov.h"

// Coverage units register themselves through __gcov_init, which chains them into a list, and
// system calls later read them out by index. The .gcda image is never stored: make_image generates
// it in pieces, and its callers either add up the sizes or copy the pieces to user memory.
// Counters are read in place, with no lock taken here.
static constexpr int GCOV_COUNTERS = 8;
static constexpr u32 GCOV_DATA_MAGIC = 0x67636461;
static constexpr u32 GCOV_TAG_FUNCTION = 0x01000000;
static constexpr u32 GCOV_TAG_COUNTER_BASE = 0x01A10000;

struct gcov_info;

struct gcov_ctr_info {
    u32 num;
    u64 *values;
};

struct gcov_fn_info {
    const gcov_info *key; // the unit that owns it: an inline function is listed in many
    u32 ident;
    u32 lineno_checksum;
    u32 cfg_checksum;
    gcov_ctr_info ctrs[]; // one for each active kind of counter
};

struct gcov_info {
    u32 version;
    gcov_info *next;
    u32 stamp;
    u32 checksum;
    const char *filename;
    void (*merge[GCOV_COUNTERS])(u64 *, u32); // null for a kind that is not active
    u32 n_functions;
    const gcov_fn_info *const *functions;

    const gcov_fn_info *own_function(u32 i) const
    {
        return functions[i] && functions[i]->key == this ? functions[i] : nullptr;
    }
};

// Filled by static constructors; the newest comes first.
static gcov_info *gi_list;
static u32 files_count;

// Blocks are packed, so the pointer advances only for active kinds. If merge[] is set for kinds 0
// and 2 alone, ctrs[0] belongs to kind 0 and ctrs[1] to kind 2.
template <typename Visit>
static void for_each_counter_block(const gcov_info *info, const gcov_fn_info *fn, Visit visit)
{
    const gcov_ctr_info *block = fn->ctrs;
    for (int kind = 0; kind < GCOV_COUNTERS; kind++)
        if (info->merge[kind])
            visit(kind, *block++);
}

extern "C" void __gcov_init(gcov_info *info)
{
    info->next = gi_list;
    gi_list = info;
    files_count++;

    // Functions owned by another unit are left alone; their counters are cleared when their owner
    // registers.
    for (u32 i = 0; i < info->n_functions; i++)
        if (const gcov_fn_info *fn = info->own_function(i))
            for_each_counter_block(info, fn, [](int, const gcov_ctr_info &block) {
                bzero(block.values, block.num * sizeof(u64));
            });
}

// Nothing is merged in the kernel. The merge pointers are only compared with null, to tell which
// kinds are active.
extern "C" void __gcov_merge_add(u64 *, u32) {}
extern "C" void __gcov_exit() {}

// Hands the unit's .gcda file to put(bytes, count), piece by piece.
template <typename Put>
static void make_image(const gcov_info *info, Put put)
{
    const auto put_words = [&](auto... values) {
        const u32 words[] = {u32(values)...};
        put(words, sizeof(words));
    };

    put_words(GCOV_DATA_MAGIC, info->version, info->stamp, info->checksum);

    for (u32 i = 0; i < info->n_functions; i++) {
        const gcov_fn_info *fn = info->own_function(i);
        if (!fn) {
            // A function owned elsewhere still gets a record, with length zero, so the file has
            // one for each index.
            put_words(GCOV_TAG_FUNCTION, 0);
            continue;
        }

        // Lengths are in bytes: three words follow, hence 12.
        put_words(GCOV_TAG_FUNCTION, 3 * sizeof(u32), fn->ident, fn->lineno_checksum,
                  fn->cfg_checksum);
        for_each_counter_block(info, fn, [&](int kind, const gcov_ctr_info &block) {
            // Each kind's tag lies 0x20000 above the previous one; kind 2 gives 0x01A50000.
            put_words(GCOV_TAG_COUNTER_BASE + (kind << 17), block.num * sizeof(u64));
            put(block.values, block.num * sizeof(u64));
        });
    }
}

// Running the same generator keeps the size in step with the image. One owned function with a
// single block of 3 counters takes 16 + 20 + 8 + 24 = 68 bytes.
static u32 image_size(const gcov_info *info)
{
    u32 size = 0;
    make_image(info, [&](const void *, size_t count) { size += count; });
    return size;
}

// Units are numbered in the order of their registration.
static const gcov_info *find_unit(ulong index)
{
    if (index >= files_count)
        return nullptr;

    const gcov_info *info = gi_list;
    // The list runs from newest to oldest, so the index is turned round: of 3 units, index 0 is
    // two steps from the head.
    for (ulong newer = files_count - 1 - index; newer; newer--)
        info = info->next;
    return info;
}

int zomek_sys_gcov_get_file_count(ulong, ulong, ulong, ulong)
{
    return files_count;
}

int zomek_sys_gcov_get_file_info(ulong index, ulong name_buf, ulong name_buf_size, ulong size_out)
{
    const gcov_info *info = find_unit(index);
    if (!info)
        return -EINVAL;

    // The terminator counts, so a name of 10 characters needs a buffer of 11. A smaller one gets
    // -ENOBUFS and nothing is written.
    const size_t name_size = strlen(info->filename) + 1;
    if (name_buf_size < name_size)
        return -ENOBUFS;
    if (int rc = user_ptr<char>(name_buf).write(info->filename, name_size))
        return rc;

    return size_out ? user_ptr<u32>(size_out).write(image_size(info)) : 0;
}

int zomek_sys_gcov_get_file(ulong index, ulong buf, ulong, ulong)
{
    const gcov_info *info = find_unit(index);
    if (!info)
        return -EINVAL;

    user_ptr<u8> dest(buf);
    // The whole destination is checked before the first byte is copied.
    int rc = user_out_of_range(dest, image_size(info)) ? -EFAULT : 0;

    make_image(info, [&](const void *bytes, size_t count) {
        // make_image cannot be stopped midway, so after a failure the remaining pieces are passed
        // over and the first error is kept.
        if (rc == 0)
            rc = copy_to_user(dest, bytes, count);
        dest = dest + count;
    });
    return rc;
}

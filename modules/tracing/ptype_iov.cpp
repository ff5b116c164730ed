// The vectors of readv and writev: the first four, with the first bytes of each.

#include <zomek/common/assert.h>
#include <zomek/kernel/fs/handle.h>

#include "ptypes.h"

static constexpr long SAVED_VECTORS = 4;
static constexpr long SAVED_BYTES = 16;

namespace {

struct saved_iov {
    u32 lengths[2 * SAVED_VECTORS];
    u32 bases[2 * SAVED_VECTORS];
    char data[SAVED_VECTORS][SAVED_BYTES];
};

static_assert(sizeof(saved_iov) == 128);

} // namespace

static bool save_iov(ulong address, long count, char *dest, size_t dest_bs)
{
    ASSERT(dest_bs >= 128);
    auto *saved = reinterpret_cast<saved_iov *>(dest);

    iovec iov[SAVED_VECTORS];
    count = clamp(count, 0, SAVED_VECTORS);
    if (!count || user_ptr<const iovec>(address).read(iov, count))
        return false;

    for (long i = 0; i < count; i++) {
        saved->lengths[i] = iov[i].iov_len;
        saved->bases[i] = iov[i].iov_base.addr();
        save_buffer(saved->bases[i], min<u32>(iov[i].iov_len, SAVED_BYTES), saved->data[i],
                    SAVED_BYTES);
    }
    return true;
}

// `filled` is how many bytes the vectors hold together, at most.
static bool dump_iov(const char *data, long count, u32 filled, char *dest, size_t dest_bs)
{
    ASSERT(dest_bs >= 128);
    const auto *saved = reinterpret_cast<const saved_iov *>(data);
    const long shown = min(count, SAVED_VECTORS);

    text_builder text(dest, dest_bs);
    text.add("(struct iovec[%ld]) {\r\n", count);

    for (long i = 0; i < shown; i++) {
        const long used = min(saved->lengths[i], filled);
        filled -= used;

        text.add("   {base: ");
        text.add_buffer(saved->bases[i], saved->data[i], min(used, SAVED_BYTES), used);
        text.add(", len: %u}%s", saved->lengths[i], i + 1 < shown ? ", \r\n" : "");
    }

    return text.add("%s\r\n}", count > shown ? "... " : "");
}

static bool dump_iov_in(ulong, const char *data, long count, long, char *dest, size_t dest_bs)
{
    return dump_iov(data, count, INT32_MAX, dest, dest_bs);
}

static bool dump_iov_out(ulong, const char *data, long count, long result, char *dest,
                         size_t dest_bs)
{
    return dump_iov(data, count, max(result, 0L), dest, dest_bs);
}

const sys_param_type ptype_iov_in = {"iov", sizeof(saved_iov), ui_type_other, save_iov,
                                     dump_iov_in};
const sys_param_type ptype_iov_out = {"iov", sizeof(saved_iov), ui_type_other, save_iov,
                                      dump_iov_out};

// The standard property types. Their stores take every byte, and ignore what does not parse.

#include <zomek/common/arith.h>
#include <zomek/common/assert.h>
#include <zomek/common/itoa.h>
#include <zomek/common/string.h>
#include <zomek/kernel/snprintk.h>
#include <zomek/modules/sysfs.h>

// The direct types. Each way to show a value is a function of the data pointer alone.

template <int (*Show)(void *data, char *buf, size_t size)>
static s64 direct_load(sysobj *, void *data, char *buf, u64 buf_sz, u64 off)
{
    ASSERT(off == 0);
    return Show(data, buf, buf_sz);
}

static int show_string_literal(void *data, char *buf, size_t size)
{
    return data ? snprintk(buf, size, "%s\n", static_cast<char *>(data)) : 0;
}

static int show_ulong_literal(void *data, char *buf, size_t size)
{
    return snprintk(buf, size, "%lu\n", reinterpret_cast<ulong>(data));
}

static int show_hex_literal(void *data, char *buf, size_t size)
{
    return snprintk(buf, size, "%#lx\n", reinterpret_cast<ulong>(data));
}

static int show_ulong(void *data, char *buf, size_t size)
{
    return snprintk(buf, size, "%lu\n", *static_cast<ulong *>(data));
}

static int show_long(void *data, char *buf, size_t size)
{
    return snprintk(buf, size, "%ld\n", *static_cast<long *>(data));
}

static int show_bool(void *data, char *buf, size_t size)
{
    return snprintk(buf, size, "%u\n", *static_cast<bool *>(data));
}

static int show_config_str(void *data, char *buf, size_t size)
{
    return show_string_literal(static_cast<config_str_data *>(data)->buf, buf, size);
}

template <typename T, T (*Parse)(const char *s, const char **endptr, int base, int *error)>
static s64 store_number(sysobj *, void *data, const char *buf, u64 len)
{
    char text[32] = {};
    memcpy(text, buf, min<u64>(len, sizeof(text) - 1));

    int error = 0;
    const T value = Parse(text, nullptr, 10, &error);
    if (!error)
        *static_cast<T *>(data) = value;
    return len;
}

static s64 store_bool(sysobj *, void *data, const char *buf, u64 len)
{
    const bool one_char = len == 1 || (len > 1 && (!buf[1] || buf[1] == '\n' || buf[1] == '\r'));
    if (one_char && (buf[0] == '0' || buf[0] == '1'))
        *static_cast<bool *>(data) = buf[0] == '1';
    return len;
}

static s64 store_config_str(sysobj *, void *data, const char *buf, u64 len)
{
    const auto *str = static_cast<config_str_data *>(data);

    size_t n = 0;
    for (; n < len && n + 1 < str->buf_sz && buf[n] && buf[n] != '\n'; n++)
        str->buf[n] = buf[n];
    str->buf[n] = '\0';
    return len;
}

// clang-format off
const sysobj_prop_type
    sysobj_ptype_ro_string_literal    = {.load = direct_load<show_string_literal>},
    sysobj_ptype_ro_ulong_literal     = {.load = direct_load<show_ulong_literal>},
    sysobj_ptype_ro_ulong_hex_literal = {.load = direct_load<show_hex_literal>},

    sysobj_ptype_ro_ulong      = {.load = direct_load<show_ulong>},
    sysobj_ptype_ro_long       = {.load = direct_load<show_long>},
    sysobj_ptype_ro_bool       = {.load = direct_load<show_bool>},
    sysobj_ptype_ro_config_str = {.load = direct_load<show_config_str>},

    sysobj_ptype_rw_ulong      = {.load = direct_load<show_ulong>,
                                  .store = store_number<ulong, zomek_strtoul>},
    sysobj_ptype_rw_long       = {.load = direct_load<show_long>,
                                  .store = store_number<long, zomek_strtol>},
    sysobj_ptype_rw_bool       = {.load = direct_load<show_bool>, .store = store_bool},
    sysobj_ptype_rw_config_str = {.load = direct_load<show_config_str>, .store = store_config_str};
// clang-format on

// Bytes that never change, of any length.

static s64 imm_data_get_buf_sz(sysobj *, void *data)
{
    return -s64{static_cast<sysobj_imm_data *>(data)->len};
}

static s64 imm_data_load(sysobj *, void *data, char *buf, u64 buf_sz, u64 off)
{
    const auto *imm = static_cast<sysobj_imm_data *>(data);
    const size_t start = clamp<s64>(off, 0, imm->len);
    const size_t len = min<u64>(imm->len - start, buf_sz);

    memcpy(buf, static_cast<char *>(imm->data) + start, len);
    return len;
}

static void *imm_data_get_data_ptr(sysobj *, void *data)
{
    return static_cast<sysobj_imm_data *>(data)->data;
}

const sysobj_prop_type sysobj_ptype_imm_data = {
    .get_buf_sz = imm_data_get_buf_sz,
    .load = imm_data_load,
    .get_data_ptr = imm_data_get_data_ptr,
};

// Bytes that are replaced as a whole.

static s64 databuf_get_buf_sz(sysobj *, void *data)
{
    return static_cast<sysobj_databuf *>(data)->buf_sz;
}

static s64 databuf_load(sysobj *, void *data, char *buf, u64 buf_sz, u64 off)
{
    ASSERT(off == 0);
    const auto *db = static_cast<sysobj_databuf *>(data);
    const size_t len = min<u64>(db->used, buf_sz);

    memcpy(buf, db->buf, len);
    return len;
}

static s64 databuf_store(sysobj *, void *data, const char *buf, u64 len)
{
    auto *db = static_cast<sysobj_databuf *>(data);
    db->used = min<u64>(len, db->buf_sz);
    memcpy(db->buf, buf, db->used);
    return len;
}

const sysobj_prop_type sysobj_ptype_databuf = {
    .get_buf_sz = databuf_get_buf_sz,
    .load = databuf_load,
    .store = databuf_store,
};

// Strings and buffers: saving their first bytes, and showing those in quotes.

#include <zomek/common/assert.h>
#include <zomek/common/string.h>
#include <zomek/kernel/snprintk.h>
#include <zomek/kernel/user_copy.h>

#include "ptypes.h"

static constexpr long SMALL_DUMP_SIZE = 16;
static constexpr size_t MIN_DUMP_ROOM = 9;

bool save_buffer(ulong address, long size, char *dest, size_t dest_bs)
{
    const user_ptr<const char> src(address);
    int rc;

    if (size == TRACE_NO_VALUE) {
        rc = copy_str_from_user(dest, src, dest_bs, nullptr);
        dest[dest_bs - 1] = '\0';
    } else {
        rc = src.read(dest, clamp<long>(size, 0, dest_bs));
    }

    if (rc < 0)
        strcpy(dest, FAULT_TEXT);
    return true;
}

static void add_escaped(text_builder &text, u8 c)
{
    if (c == '\n')
        text.add("\\n");
    else if (c == '\r')
        text.add("\\r");
    else if (c == '"' || c == '\\')
        text.add("\\%c", c);
    else
        text.add(isprint(c) ? "%c" : "\\x%x", c);
}

static bool dump_buffer(ulong address, const char *data, long data_size, long real_size, char *dest,
                        size_t dest_bs)
{
    static constexpr char cut_end[] = "...\"";

    ASSERT(dest_bs > 8);
    text_builder text(dest, dest_bs);
    if (!address)
        return text.add("NULL");

    long shown = data_size == TRACE_NO_VALUE ? long(strlen(data)) : data_size;
    if (real_size >= 0)
        shown = min(shown, __tracing_dump_big_bufs ? real_size : min(real_size, SMALL_DUMP_SIZE));

    text.add("\"");
    for (long i = 0; i < shown; i++)
        add_escaped(text, data[i]);

    if (!text.add("%s", shown < real_size ? cut_end : "\""))
        strcpy(&dest[dest_bs - sizeof(cut_end)], cut_end);
    return true;
}

bool text_builder::add(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const size_t len = vsnprintk(at_, room_, fmt, args);
    va_end(args);

    at_ += len;
    room_ -= len;
    return room_;
}

bool text_builder::add_buffer(ulong address, const char *data, long data_size, long real_size)
{
    if (room_ < MIN_DUMP_ROOM) {
        room_ = 0;
        return false;
    }

    dump_buffer(address, data, data_size, real_size, at_, room_);
    const size_t len = strlen(at_);
    at_ += len;
    room_ -= len;
    return true;
}

static constexpr sys_param_type buffer_type(u32 slot_size)
{
    return {"char *", slot_size, ui_type_string, save_buffer, dump_buffer};
}

constinit const sys_param_type ptype_buffer = buffer_type(32);
constinit const sys_param_type ptype_path = buffer_type(64);
constinit const sys_param_type ptype_big_buf = buffer_type(128);

// The types that a traced parameter can have.

#pragma once

#include <zomek/modules/tracing.h>

extern const sys_param_type ptype_int, ptype_voidp, ptype_oct, ptype_errno_or_ptr;
extern const sys_param_type ptype_open_flags, ptype_doff64, ptype_whence, ptype_signum;
extern const sys_param_type ptype_int32_pair, ptype_u64_ptr;
extern const sys_param_type ptype_buffer, ptype_path, ptype_big_buf;
extern const sys_param_type ptype_iov_in, ptype_iov_out;

// What is saved in place of memory that could not be read.
constexpr char FAULT_TEXT[] = "<fault>";

// Text that is put together piece by piece in a buffer that may prove too small.
class text_builder {
public:
    text_builder(char *buf, size_t size) : at_(buf), room_(size) { *buf = '\0'; }

    // Each says whether everything so far has fitted.
    [[gnu::format(printf, 2, 3)]] bool add(const char *fmt, ...);
    bool add_buffer(ulong address, const char *data, long data_size, long real_size);

private:
    char *at_;
    size_t room_; // 0 after an overflow
};

bool save_buffer(ulong address, long size, char *dest, size_t dest_bs);

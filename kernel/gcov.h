// The sub-commands that read out coverage data, one .gcda file for each instrumented unit.
// There are no such units unless the kernel was built with -DKERNEL_GCOV=ON.

#pragma once

#include <zomek/common/types.h>

int zomek_sys_gcov_get_file_count(ulong, ulong, ulong, ulong);
int zomek_sys_gcov_get_file_info(ulong index, ulong name_buf, ulong name_buf_size, ulong size_out);
int zomek_sys_gcov_get_file(ulong index, ulong buf, ulong, ulong);

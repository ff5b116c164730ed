// The diagnostic system call: a sub-command and up to four words for it.

#pragma once

#include <zomek/common/types.h>

int sys_zomek_cmd(int cmd, ulong a1, ulong a2, ulong a3, ulong a4);

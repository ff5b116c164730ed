// The diagnostic system call: a sub-command and up to four words for it.

#pragma once

#include <zomek/common/types.h>

enum zomek_cmd : int {
    ZOMEK_CMD_DEBUGGER_TOOL = 9,
};

int sys_zomek_cmd(int cmd, ulong a1, ulong a2, ulong a3, ulong a4);

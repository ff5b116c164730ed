// The diagnostic system call: a sub-command and up to four words for it.

#pragma once

#include <zomek/common/types.h>

enum zomek_cmd_type : int {
    ZOMEK_CMD_RUN_SELFTEST,
    ZOMEK_CMD_GCOV_GET_NUM_FILES,
    ZOMEK_CMD_GCOV_FILE_INFO,
    ZOMEK_CMD_GCOV_GET_FILE,
    ZOMEK_CMD_QEMU_POWEROFF,
    ZOMEK_CMD_SET_SAT_ENABLED,

    // The debug panel's
    ZOMEK_CMD_DEBUG_PANEL,
    ZOMEK_CMD_TRACING_TOOL,
    ZOMEK_CMD_PS_TOOL,
    ZOMEK_CMD_DEBUGGER_TOOL,

    // The systests module's
    ZOMEK_CMD_CALL_FUNC_0,
    ZOMEK_CMD_GET_VAR_LONG,
    ZOMEK_CMD_BUSY_WAIT,

    ZOMEK_CMD_COUNT,
};

using zomek_cmd_handler = int (*)(ulong a1, ulong a2, ulong a3, ulong a4);

// For a module's start. The slot must be empty.
void register_zomek_cmd(int cmd_n, zomek_cmd_handler handler);

// -EINVAL for a sub-command that does not exist, or not yet.
int sys_zomek_cmd(int cmd_n, ulong a1, ulong a2, ulong a3, ulong a4);

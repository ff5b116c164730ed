// The kernel's diagnostic system call, for user programs: syscall(SYS_zomek_cmd, cmd, ...).

#pragma once

#define SYS_zomek_cmd 499

enum zomek_cmd {
    ZOMEK_CMD_RUN_SELFTEST, // name
    ZOMEK_CMD_GCOV_GET_NUM_FILES,
    ZOMEK_CMD_GCOV_FILE_INFO, // index, buffer for the name, its size, pointer to the file's size
    ZOMEK_CMD_GCOV_GET_FILE,  // index, buffer
    ZOMEK_CMD_QEMU_POWEROFF,
    ZOMEK_CMD_SET_SAT_ENABLED, // whether
    ZOMEK_CMD_DEBUG_PANEL,
    ZOMEK_CMD_TRACING_TOOL,
    ZOMEK_CMD_PS_TOOL,
    ZOMEK_CMD_DEBUGGER_TOOL,
    ZOMEK_CMD_CALL_FUNC_0,  // symbol
    ZOMEK_CMD_GET_VAR_LONG, // symbol, pointer to a long
    ZOMEK_CMD_BUSY_WAIT,    // iterations
};

// System call 499, and those of its sub-commands that need no module.

#include <zomek/common/assert.h>
#include <zomek/kernel/power.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/self_test.h>
#include <zomek/kernel/user_copy.h>
#include <zomek/kernel/zomek_cmd.h>

#include "gcov.h"

// Dispatches one system call through a table indexed by sub-command number. Slots are filled by
// the initializer or, later, through register_zomek_cmd, and sys_zomek_cmd passes four raw
// arguments on and returns the handler's result unchanged. The self-test handler receives a user
// address and copies the name in itself.
static int zomek_sys_run_selftest(ulong user_name, ulong, ulong, ulong)
{
    char name[96];
    if (copy_str_from_user(name, user_ptr<const char>(user_name), sizeof(name), nullptr))
        return -EFAULT;

    self_test *test = se_find(name);
    if (!test)
        return -EINVAL;

    printk("Running self-test: %s\n", name);
    return se_run(test);
}

static int zomek_sys_qemu_poweroff(ulong, ulong, ulong, ulong)
{
    return debug_qemu_turn_off_machine();
}

static int zomek_sys_set_sat_enabled(ulong enabled, ulong, ulong, ulong)
{
    return set_sched_alive_thread_enabled(enabled);
}

static zomek_cmd_handler zomek_cmds[ZOMEK_CMD_COUNT] = {
    [ZOMEK_CMD_RUN_SELFTEST] = zomek_sys_run_selftest,
    [ZOMEK_CMD_GCOV_GET_NUM_FILES] = zomek_sys_gcov_get_file_count,
    [ZOMEK_CMD_GCOV_FILE_INFO] = zomek_sys_gcov_get_file_info,
    [ZOMEK_CMD_GCOV_GET_FILE] = zomek_sys_gcov_get_file,
    [ZOMEK_CMD_QEMU_POWEROFF] = zomek_sys_qemu_poweroff,
    [ZOMEK_CMD_SET_SAT_ENABLED] = zomek_sys_set_sat_enabled,
};

void register_zomek_cmd(int cmd_n, zomek_cmd_handler handler)
{
    ASSERT(0 <= cmd_n && cmd_n < ZOMEK_CMD_COUNT);
    // A slot is filled at most once: a number that already has a handler fails here.
    ASSERT(zomek_cmds[cmd_n] == NULL);
    zomek_cmds[cmd_n] = handler;
}

int sys_zomek_cmd(int cmd_n, ulong a1, ulong a2, ulong a3, ulong a4)
{
    // The range test guards the index, so it comes first; an empty slot gives the same error.
    if (cmd_n < 0 || cmd_n >= ZOMEK_CMD_COUNT || !zomek_cmds[cmd_n])
        return -EINVAL;
    return zomek_cmds[cmd_n](a1, a2, a3, a4);
}

// System call 499, apart from the tools that need somebody at the terminal.

#include "harness.h"
#include "zomek_cmd.h"

#include <signal.h>
#include <sys/wait.h>

// Each case makes the system call directly and compares its result or errno. Children are used
// where the call can hold the caller or where its exit is what counts, and their wait status
// carries the verdict back. The callback case reads a kernel counter through the same call that it
// tests.
#define CMD(...) syscall(SYS_zomek_cmd, __VA_ARGS__)

static long exit_counter(void)
{
    long value;
    OK(CMD(ZOMEK_CMD_GET_VAR_LONG, "test_on_exit_cb_counter", &value));
    return value;
}

ZOMEK_TEST(bad_requests_are_refused)
{
    char buf[64];

    FAILS(CMD(-1), EINVAL);
    // Relies on ZOMEK_CMD_BUSY_WAIT being the highest command: one added after it would take this
    // number.
    FAILS(CMD(ZOMEK_CMD_BUSY_WAIT + 1), EINVAL);
    FAILS(CMD(ZOMEK_CMD_RUN_SELFTEST, "nothing"), EINVAL);
    FAILS(CMD(ZOMEK_CMD_RUN_SELFTEST, KERNEL_ADDRESS), EFAULT);
    FAILS(CMD(ZOMEK_CMD_CALL_FUNC_0, "nothing"), ENOENT);
    // The name exists, as line after line here reads it as a variable, but it is no function.
    FAILS(CMD(ZOMEK_CMD_CALL_FUNC_0, "test_on_exit_cb_counter"), ENOENT);
    FAILS(CMD(ZOMEK_CMD_CALL_FUNC_0, UNMAPPED_ADDRESS), EFAULT);
    FAILS(CMD(ZOMEK_CMD_GET_VAR_LONG, "nothing", buf), ENOENT);
    FAILS(CMD(ZOMEK_CMD_GET_VAR_LONG, "test_on_exit_cb_counter", KERNEL_ADDRESS), EFAULT);

    const long units = OK(CMD(ZOMEK_CMD_GCOV_GET_NUM_FILES));
    // Valid indices run from 0 to units - 1, so units itself is the first one refused.
    FAILS(CMD(ZOMEK_CMD_GCOV_FILE_INFO, units, buf, sizeof(buf), 0), EINVAL);
    FAILS(CMD(ZOMEK_CMD_GCOV_GET_FILE, units, buf), EINVAL);
}

ZOMEK_TEST(tools_need_a_terminal)
{
    // A new session has no controlling terminal. The child makes it, because setsid fails in a
    // process that leads its group.
    const pid_t child = SPAWN({
        OK(setsid());
        FAILS(CMD(ZOMEK_CMD_DEBUG_PANEL), ENOTTY);
        FAILS(CMD(ZOMEK_CMD_TRACING_TOOL), ENOTTY);
        FAILS(CMD(ZOMEK_CMD_PS_TOOL), ENOTTY);
        CHECK_EQ(CMD(ZOMEK_CMD_DEBUGGER_TOOL), -1);
    });
    CHECK_EQ(finish(child), EXITED(0));
}

ZOMEK_TEST(there_is_one_panel_and_a_signal_closes_it)
{
    // Each round opens the panel again, so it also shows that the one before let it go.
    static const struct {
        int cmd, signal;
    } rounds[] = {
        {ZOMEK_CMD_DEBUG_PANEL, SIGTERM},  {ZOMEK_CMD_TRACING_TOOL, SIGKILL},
        {ZOMEK_CMD_TRACING_TOOL, SIGTERM}, {ZOMEK_CMD_DEBUG_PANEL, SIGKILL},
        {ZOMEK_CMD_DEBUG_PANEL, SIGTERM},
    };

    for (size_t i = 0; i < sizeof(rounds) / sizeof(rounds[0]); i++) {
        const pid_t first = SPAWN(FAILS(CMD(rounds[i].cmd), EBUSY));
        const pid_t second = SPAWN(FAILS(CMD(rounds[i].cmd), EBUSY));

        int status;
        // Either child may get the panel. The loser sees EBUSY and exits, so the one that wait did
        // not return is still inside the call.
        const pid_t winner = OK(wait(&status)) == first ? second : first;
        CHECK_EQ(status, EXITED(0));

        OK(kill(winner, rounds[i].signal));
        CHECK_EQ(finish(winner), KILLED_BY(rounds[i].signal));
    }
}

ZOMEK_TEST(exit_callbacks_run_unless_removed)
{
    const long start = exit_counter();

    const pid_t caught = SPAWN(OK(CMD(ZOMEK_CMD_CALL_FUNC_0, "register_test_on_exit_callback")));
    CHECK_EQ(finish(caught), EXITED(0));
    CHECK_EQ(exit_counter(), start + 1);

    const pid_t spared = SPAWN({
        OK(CMD(ZOMEK_CMD_CALL_FUNC_0, "register_test_on_exit_callback"));
        OK(CMD(ZOMEK_CMD_CALL_FUNC_0, "unregister_test_on_exit_callback"));
    });
    CHECK_EQ(finish(spared), EXITED(0));
    // One less than after the first child, so registering and unregistering together must lower
    // the counter: from 0 the readings are 0, 1, 0.
    CHECK_EQ(exit_counter(), start);
}

ZOMEK_TEST(a_busy_wait_can_be_preempted)
{
    OK(CMD(ZOMEK_CMD_BUSY_WAIT, 0));

    // The wait must outlast the 8 ms sleep, or the child would exit normally before the kill.
    const pid_t busy = SPAWN(CMD(ZOMEK_CMD_BUSY_WAIT, 30 * 1000 * 1000));
    usleep(8000);
    OK(kill(busy, SIGKILL));
    CHECK_EQ(finish(busy), KILLED_BY(SIGKILL));
}

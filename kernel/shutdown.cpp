// The reboot system call: bringing user programs to rest before the machine stops.

#include <zomek/kernel/misc_syscalls.h>

#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/power.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/sched.h>

constexpr u32 REBOOT_MAGIC1 = 0xFEE1DEAD;
constexpr u32 reboot_magic2_values[] = {0x28121969, 0x05121996, 0x16041998, 0x20112000};

enum : u32 {
    REBOOT_CMD_RESTART = 0x01234567,
    REBOOT_CMD_RESTART2 = 0xA1B2C3D4, // with an argument, which is ignored
    REBOOT_CMD_HALT = 0xCDEF0123,
    REBOOT_CMD_POWER_OFF = 0x4321FEDC,
};

// Turns for the stopped tasks to put down their locks and for the workers to empty their queues.
constexpr int SHUTDOWN_YIELDS = 10;

bool __in_kernel_shutdown;

static void stop_other_user_tasks()
{
    preempt_guard no_preempt;

    for (task &ti : all_tasks()) {
        if (!is_kernel_thread(&ti) && &ti != get_curr_task()) {
            printk("Stopping TID %d\n", ti.tid);
            ti.stopped = true;
        }
    }
}

static void kernel_shutdown()
{
    __in_kernel_shutdown = true;
    printk("The system is shutting down.\n");
    stop_other_user_tasks();

    for (int i = 0; i < SHUTDOWN_YIELDS; i++)
        kernel_yield();

    printk("Shutdown complete.\n");
}

static bool is_reboot_magic(u32 magic1, u32 magic2)
{
    for (u32 value : reboot_magic2_values)
        if (magic1 == REBOOT_MAGIC1 && magic2 == value)
            return true;

    return false;
}

int sys_reboot(u32 magic1, u32 magic2, u32 cmd)
{
    if (!is_reboot_magic(magic1, magic2))
        return -EINVAL;

    switch (cmd) {
    case REBOOT_CMD_POWER_OFF:
        kernel_shutdown();
        poweroff();
    case REBOOT_CMD_RESTART:
    case REBOOT_CMD_RESTART2:
        kernel_shutdown();
        reboot();
    case REBOOT_CMD_HALT:
        kernel_shutdown();
        halt_forever();
    default:
        return -EINVAL;
    }
}

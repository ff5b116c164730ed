// Start-up. kmain() runs alone, with interrupts and preemption off, until there is a scheduler to
// hand over to. A kernel thread then does what may sleep, and starts the first program.

#include "boot/greeting.h"
#include "boot/initrd.h"

#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/fpu_memcpy.h>
#include <zomek/kernel/boot.h>
#include <zomek/kernel/clock.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/exec.h>
#include <zomek/kernel/fs/devfs.h>
#include <zomek/kernel/fs/kernelfs.h>
#include <zomek/kernel/irq.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/kthread.h>
#include <zomek/kernel/module.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/self_test.h>
#include <zomek/kernel/symbols.h>
#include <zomek/kernel/timer.h>
#include <zomek/kernel/uefi.h>
#include <zomek/kernel/worker_thread.h>
#include <zomek/modules/acpi.h>
#include <zomek/modules/serial.h>

static void run_init_or_selftest()
{
    if (self_test_to_run)
        self_test_to_run();
    else if (int rc = first_execve(cmd_args[0], cmd_args))
        panic("execve('%s') failed with %i\n", cmd_args[0], rc);
}

static void do_async_init(void *)
{
    mount_initrd();
    init_devfs();
    init_modules();
    init_extra_debug_features();

    show_hello_message();
    run_init_or_selftest();
}

static void async_init()
{
    if (kthread_create(&do_async_init, KTH_ALLOC_BUFS, nullptr) < 0)
        panic("Unable to create a kthread for do_async_init()");
}

extern "C" [[noreturn]] void kmain(u32 multiboot_magic, const multiboot_info *mbi)
{
    call_kernel_global_ctors();
    save_multiboot_info(multiboot_magic, mbi);

    // Enough to report a failure.
    early_init_serial_ports();
    init_cpu_exception_handling();
    early_init_paging();
    early_init_kmalloc();
    read_multiboot_info();

    // The processor and its memory.
    enable_cpu_features();
    kmain_early_checks();
    init_segmentation();
    init_fpu_memcpy();
    init_kmalloc();
    init_paging();

    // The firmware, which knows whether there is a screen.
    setup_uefi_runtime_services();
    acpi_mod_init_tables();
    init_console();
    init_self_tests();

    // Tasks and time.
    init_irq_handling();
    init_sched();
    init_syscall_interfaces();
    init_worker_threads();
    init_timer();
    init_system_time();
    init_kernelfs();

    async_init();
    do_schedule();
    NOT_REACHED();
}

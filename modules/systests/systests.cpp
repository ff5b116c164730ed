// Hooks that let a test program reach into the kernel by the names of its symbols.

#include <zomek/common/string.h>
#include <zomek/kernel/arch/fault_resumable.h>
#include <zomek/kernel/exit.h>
#include <zomek/kernel/module.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/symbols.h>
#include <zomek/kernel/user_copy.h>
#include <zomek/kernel/zomek_cmd.h>

static constexpr size_t SYMBOL_NAME_SIZE = 256;
static constexpr int EXIT_COUNTER_START = 3;

// Nothing in the kernel refers to these three. A test finds them by name.
[[gnu::used, gnu::retain]] int test_on_exit_cb_counter = EXIT_COUNTER_START;

static void on_exit_test_callback(task *)
{
    test_on_exit_cb_counter++;
}

[[gnu::used, gnu::retain]] static void register_test_on_exit_callback()
{
    if (int rc = register_on_task_exit_cb(on_exit_test_callback))
        printk("systests: cannot register the exit callback: %d\n", rc);
}

[[gnu::used, gnu::retain]] static void unregister_test_on_exit_callback()
{
    unregister_on_task_exit_cb(on_exit_test_callback);
    test_on_exit_cb_counter = EXIT_COUNTER_START;
}

static bool is_code(ulong address)
{
    const Elf32_Shdr *text = kernel_elf_get_section(".text");
    return address - text->sh_addr < text->sh_size;
}

static int find_symbol(ulong user_name, bool function, ulong *address)
{
    char name[SYMBOL_NAME_SIZE];
    if (copy_str_from_user(name, user_ptr<const char>(user_name), sizeof(name), nullptr))
        return -EFAULT;

    *address = find_addr_of_symbol(name);
    if (*address && (!function || is_code(*address)))
        return 0;

    printk("systests: %s '%s' not found\n", function ? "function" : "variable", name);
    return -ENOENT;
}

static int zomek_call_fn_0(ulong name, ulong, ulong, ulong)
{
    ulong address;
    if (int rc = find_symbol(name, true, &address))
        return rc;

    reinterpret_cast<void (*)()>(address)();
    return 0;
}

static int zomek_get_var_long(ulong name, ulong result, ulong, ulong)
{
    ulong address;
    if (int rc = find_symbol(name, false, &address))
        return rc;

    // Not every symbol has memory behind it.
    long value;
    if (fault_resumable_call(PAGE_FAULT_MASK, memcpy, &value, reinterpret_cast<void *>(address),
                             sizeof(value)))
        return -EFAULT;
    return user_ptr<long>(result).write(value);
}

static int zomek_busy_wait(ulong count, ulong, ulong, ulong)
{
    for (volatile ulong i = 0; i < count;)
        i = i + 1;
    return 0;
}

static void systests_init()
{
    register_zomek_cmd(ZOMEK_CMD_BUSY_WAIT, zomek_busy_wait);
    register_zomek_cmd(ZOMEK_CMD_CALL_FUNC_0, zomek_call_fn_0);
    register_zomek_cmd(ZOMEK_CMD_GET_VAR_LONG, zomek_get_var_long);
    printk("Module systests initialized\n");
}

static const module systests_module = {.name = "systests", .priority = 990, .init = systests_init};
REGISTER_MODULE(systests_module)

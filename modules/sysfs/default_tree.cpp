// What "/syst" holds before any other module adds to it: the classes of hardware, and the settings
// that this kernel was built with.

#include "sysfs_int.h"

#include <zomek/common/build_info.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/sched.h>
#include <zomek/kernel/timer.h>
#include <zomek/modules/fb.h>

sysobj sysfs_root_obj, sysfs_hw_obj;
sysobj sysfs_power_obj, sysfs_storage_obj, sysfs_network_obj, sysfs_display_obj;
sysobj sysfs_media_obj, sysfs_bridge_obj, sysfs_comm_obj, sysfs_genp_obj, sysfs_input_obj;
sysobj sysfs_serbus_obj, sysfs_wifi_obj, sysfs_sigproc_obj, sysfs_other_obj;

static constexpr struct {
    sysobj *parent;
    const char *name;
    sysobj *obj;
} default_dirs[] = {
    {nullptr, nullptr, &sysfs_root_obj},
    {&sysfs_root_obj, "hw", &sysfs_hw_obj},
    {&sysfs_hw_obj, "power", &sysfs_power_obj},
    {&sysfs_hw_obj, "storage", &sysfs_storage_obj},
    {&sysfs_hw_obj, "network", &sysfs_network_obj},
    {&sysfs_hw_obj, "display", &sysfs_display_obj},
    {&sysfs_hw_obj, "media", &sysfs_media_obj},
    {&sysfs_hw_obj, "bridge", &sysfs_bridge_obj},
    {&sysfs_hw_obj, "comm", &sysfs_comm_obj},
    {&sysfs_hw_obj, "generic", &sysfs_genp_obj},
    {&sysfs_hw_obj, "input", &sysfs_input_obj},
    {&sysfs_hw_obj, "serbus", &sysfs_serbus_obj},
    {&sysfs_hw_obj, "wireless", &sysfs_wifi_obj},
    {&sysfs_hw_obj, "sigproc", &sysfs_sigproc_obj},
    {&sysfs_hw_obj, "other", &sysfs_other_obj},
};

int main_sysfs_create_default_objects()
{
    for (const auto &dir : default_dirs) {
        __sysobj_init(dir.obj, nullptr, nullptr, nullptr);
        if (int rc = sysfs_register_obj(nullptr, dir.parent, dir.name, dir.obj))
            return rc;
    }
    return 0;
}

// A setting is a read-only property together with its value.
struct setting {
    sysobj_prop prop;
    const void *data;
};

template <auto Value>
static constexpr auto stored = Value;

template <bool Value>
static constexpr setting flag(const char *name)
{
    return {{name, &sysobj_ptype_ro_bool}, &stored<Value>};
}

template <ulong Value>
static constexpr setting number(const char *name)
{
    return {{name, &sysobj_ptype_ro_ulong}, &stored<Value>};
}

static constexpr setting text(const char *name, const config_str_data &value)
{
    return {{name, &sysobj_ptype_ro_config_str}, &value};
}

// The type that shows these has no store, so the text is never written.
static constexpr config_str_data fixed_text(const char *buf, size_t size)
{
    return {const_cast<char *>(buf), size};
}

static constexpr auto build_type = fixed_text(zomek_build_type, sizeof("Release"));
static constexpr auto version = fixed_text(zomek_build_info.ver, sizeof(build_info::ver));
static constexpr auto arch = fixed_text(zomek_build_info.arch, sizeof(build_info::arch));
static constexpr auto commit = fixed_text(zomek_build_info.commit, sizeof(build_info::commit));

static constexpr setting config_settings[] = {
    text("buildtype", build_type), text("version", version),  text("arch", arch),
    text("commit", commit),        flag<true>("debugchecks"),
};

// clang-format off
static constexpr setting console_settings[] = {
    number<FBCON_BIGFONT_THR>("big_font_threshold"),
    flag<true>("banner"),
    flag<true>("cursor_blink"),
    flag<false>("use_alt_fonts"),
    flag<true>("show_logo"),
    flag<false>("big_scroll_buf"),
    flag<false>("failsafe_opt"),
};

static constexpr setting kernel_settings[] = {
    number<TIMER_HZ>("timer_hz"),
    number<time_slice_ticks>("time_slice_ticks"),
    number<KERNEL_STACK_PAGES>("stack_pages"),
    number<USER_STACK_PAGES>("user_stack_pages"),
    flag<true>("track_nested_int"),
    flag<true>("panic_backtrace"),
    flag<false>("panic_regs"),
    flag<true>("selftests"),
    flag<true>("stack_isolation"),
    flag<true>("symbols"),
    flag<true>("printk_on_curr_tty"),
    flag<false>("resched_enable_preempt"),
    flag<false>("big_io_buf"),
    flag<KERNEL_GCOV>("gcov"),
    flag<false>("fork_no_cow"),
    flag<false>("mmap_no_cow"),
    flag<KERNEL_UBSAN>("ubsan"),
    flag<true>("kernel_64bit_offt"),
    flag<true>("clock_drift_comp"),
};
// clang-format on

static constexpr setting modules_settings[] = {
    flag<true>("acpi"),    flag<true>("console"),   flag<true>("debugpanel"),
    flag<true>("fb"),      flag<true>("goldfish"),  flag<true>("kb8042"),
    flag<true>("pci"),     flag<true>("riscv_irq"), flag<true>("sb16"),
    flag<true>("serial"),  flag<true>("sysfs"),     flag<true>("systests"),
    flag<true>("tracing"),
};

// Turns a table of settings into the two arrays that an object wants, and registers the object.
template <const auto &Settings>
static void register_settings(const char *name)
{
    constexpr size_t count = ARRAY_SIZE(Settings);
    static const sysobj_prop *props[count + 1];
    static const void *data[count];
    static const sysobj_type type = {"settings", props};
    static sysobj obj;

    for (size_t i = 0; i < count; i++) {
        props[i] = &Settings[i].prop;
        data[i] = Settings[i].data;
    }

    sysobj_init(&obj, &type, nullptr, data);
    if (sysfs_register_obj(nullptr, &sysfs_root_obj, name, &obj))
        sysfs_fail_to_register_obj(name);
}

void sysfs_create_config_obj()
{
    register_settings<config_settings>("config");
    register_settings<console_settings>("console");
    register_settings<kernel_settings>("kernel");
    register_settings<modules_settings>("modules");
}

// The Options screen: how this kernel was built, and what it found when it started.

#include <zomek/common/build_info.h>
#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/clock.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/layout.h>
#include <zomek/modules/fb.h>

#include "dp.h"

namespace {

struct option_row {
    enum : u8 {
        TITLE,
        SWITCH,
        NUMBER,
        BUILD_TYPE
    } kind;
    const char *name;
    u16 value;
};

constexpr option_row title(const char *name)
{
    return {option_row::TITLE, name};
}

constexpr option_row flag(const char *name, bool value)
{
    return {option_row::SWITCH, name, value};
}

constexpr option_row number(const char *name, u16 value)
{
    return {option_row::NUMBER, name, value};
}

} // namespace

// Most of these name a choice that was made once, and that no switch in the code can change.
static constexpr option_row build_options[] = {
    title("Main"),
    {option_row::BUILD_TYPE, "BUILDTYPE_STR"},
    flag("DEBUG_CHECKS", true),
    number("TIMER_HZ", TIMER_HZ),
    number("KERNEL_STACK_PAGES", KERNEL_STACK_PAGES),
    number("USER_STACK_PAGES", USER_STACK_PAGES),

    title("Kernel modules"),
    flag("MOD_acpi", true),
    flag("MOD_pci", true),
    flag("MOD_kb8042", true),
    flag("MOD_console", true),
    flag("MOD_fb", true),
    flag("MOD_serial", true),
    flag("MOD_debugpanel", true),
    flag("MOD_tracing", true),
    flag("MOD_sysfs", true),
    flag("MOD_sb16", true),

    title("Modules config"),
    number("FBCON_BIGFONT_THR", FBCON_BIGFONT_THR),
    flag("FB_CONSOLE_BANNER", true),
    flag("FB_CONSOLE_CURSOR_BLINK", true),
    flag("FB_CONSOLE_USE_ALT_FONTS", false),
    flag("KERNEL_SHOW_LOGO", true),
    flag("PCI_VENDORS_LIST", false),

    title("Enabled by default"),
    flag("SERIAL_CON_IN_VIDEO_MODE", true),
    flag("KRN_TRACK_NESTED_INTERR", true),
    flag("PANIC_SHOW_STACKTRACE", true),
    flag("DEBUG_CHECKS", true),
    flag("KERNEL_SELFTESTS", true),
    flag("KERNEL_STACK_ISOLATION", true),
    flag("KERNEL_SYMBOLS", true),
    flag("KRN_PRINTK_ON_CURR_TTY", true),
    flag("BOOT_INTERACTIVE", true),
    flag("KERNEL_64BIT_OFFT", true),
    flag("KRN_CLOCK_DRIFT_COMP", true),

    title("Disabled by default"),
    flag("KRN_NO_SYS_WARN", false),
    flag("KRN_PAGE_FAULT_PRINTK", false),
    flag("KERNEL_UBSAN", KERNEL_UBSAN),
    flag("TERM_BIG_SCROLL_BUF", false),
    flag("KRN_RESCHED_ENABLE_PREEMPT", false),
    flag("KERNEL_BIG_IO_BUF", false),
    flag("PS2_DO_SELFTEST", false),
    flag("PS2_VERBOSE_DEBUG_LOG", false),
    flag("KERNEL_GCOV", KERNEL_GCOV),
    flag("FORK_NO_COW", false),
    flag("MMAP_NO_COW", false),
    flag("PANIC_SHOW_REGS", false),
    flag("KMALLOC_HEAVY_STATS", false),
    flag("KMALLOC_FREE_MEM_POISONING", false),
    flag("KMALLOC_SUPPORT_DEBUG_LOG", false),
    flag("KMALLOC_SUPPORT_LEAK_DETECTOR", false),
    flag("BOOTLOADER_POISON_MEMORY", false),
    flag("FB_CONSOLE_FAILSAFE_OPT", false),

    title("Other"),
    number("PREFERRED_GFX_MODE_W", 800),
    number("PREFERRED_GFX_MODE_H", 600),
};

static void show_build_options(dp_lines &lines)
{
    for (const auto &[kind, name, value] : build_options) {
        if (kind == option_row::TITLE)
            lines.add("%-16s", name);
        else if (kind == option_row::SWITCH)
            lines.add("  %-30s: %s%u" RESET_ATTRS, name, value ? GREEN : WHITE, value);
        else if (kind == option_row::NUMBER)
            lines.add("  %-30s: %d", name, value);
        else
            lines.add("  %-30s: %s", name, zomek_build_type);
    }
}

static void show_runtime_values(dp_lines &lines)
{
    static constexpr const char *clock_counter_names[CLK_COUNTERS] = {
        "CLK_FULL_RS_CNT",  "CLK_FULL_RS_FAIL", "CLK_FULL_RS_SUCC",
        "CLK_FULL_RS_ADG1", "CLK_RESYNC_CNT",
    };

    const auto show = [&](const char *name, int value) { lines.add("  %-16s: %d", name, value); };

    lines.add("%-16s", "Main");
    show("HYPERVISOR", in_hypervisor());

    lines.add("%-16s", "Console");
    show("TERM_ROWS", dp_rows);
    show("TERM_COLS", dp_cols);
    show("USE_FRAMEBUFFER", use_framebuffer());
    if (use_framebuffer()) {
        fb_console_info fb;
        fb_console_get_info(&fb);
        show("FB_OPT_FUNCS", fb_is_using_opt_funcs());
        show("FB_RES_X", fb.res_x);
        show("FB_RES_Y", fb.res_y);
        show("FB_BPP", fb.bpp);
        show("FB_FONT_W", fb.font_w);
        show("FB_FONT_H", fb.font_h);
    }
    show("TTY_COUNT", kopt_ttys);

    lines.add("%-16s", "System clock");
    show("CLK_IN_RS", clock_in_resync());
    show("CLK_IN_FULL_RS", clock_in_full_resync());
    const clock_resync_stats stats = clock_get_resync_stats();
    for (int i = 0; i < CLK_COUNTERS; i++)
        show(clock_counter_names[i], stats.counters[i]);
}

static void dp_show_opts()
{
    const int top = dp_screen_start_row;
    dp_lines left = {.row = top + 1, .col = dp_start_col + 3};
    dp_lines right = {.row = top + 1, .col = dp_start_col + 48};

    show_build_options(left);
    show_runtime_values(right);

    const int height = max(left.row, right.row) - top + 1;
    dp_draw_rect("Build-time", GREEN, top, dp_start_col + 1, height, 45);
    dp_draw_rect("Run-time", GREEN, top, dp_start_col + 46, height, 29);
}

[[gnu::constructor]] static void dp_opts_init()
{
    static dp_screen screen = {.index = 0, .label = "Options", .draw_func = dp_show_opts};
    dp_register_screen(&screen);
}

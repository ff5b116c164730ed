#include "banner.h"
#include "glyphs.h"
#include "text_area.h"

#include <zomek/common/build_info.h>
#include <zomek/common/datetime.h>
#include <zomek/common/errno.h>
#include <zomek/kernel/clock.h>
#include <zomek/kernel/kthread.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/snprintk.h>
#include <zomek/kernel/tty.h>
#include <zomek/modules/acpi.h>

constexpr u32 REFRESH_PERIOD = 30 * TIMER_HZ;
constexpr u32 RULE_MARGIN = 4; // pixels from the rule down to the first row of text
constexpr u8 TEXT_COLOR = make_color(COLOR_BRIGHT | COLOR_YELLOW, COLOR_BLACK);

constexpr int BATTERY_NOT_READ = -1;
constexpr int BATTERY_UNAVAILABLE = -2;

static constexpr char months3[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

static bool banner_refresh_disabled;          // guarded by disabling preemption
static int batt_charge_pm = BATTERY_NOT_READ; // in thousandths

struct banner_text {
    char chars[64];
    u32 len;
};

static banner_text left_text()
{
    const int tty_num = __curr_tty ? tty_get_num(__curr_tty) : 1;
    banner_text t;

    t.len = tty_num >= 1 ? snprintk(t.chars, sizeof(t.chars), "Zomek [%s] [tty %d]",
                                    zomek_build_type, tty_num)
                         : snprintk(t.chars, sizeof(t.chars), "Zomek [%s]", zomek_build_type);
    return t;
}

static banner_text right_text()
{
    datetime now = {.day = 1, .month = 1, .year = 1970};
    timestamp_to_datetime(get_timestamp(), &now);
    banner_text t = {};

    if (batt_charge_pm >= 0)
        t.len = snprintk(t.chars, sizeof(t.chars), "[Battery: %d.%d%%] ", batt_charge_pm / 10,
                         batt_charge_pm % 10);

    t.len += snprintk(t.chars + t.len, sizeof(t.chars) - t.len, "[%02i %s %i %02i:%02i]", now.day,
                      months3[now.month - 1], now.year, now.hour, now.min);
    return t;
}

// What does not fit is cut off.
static void draw_text(u32 col, const banner_text &t)
{
    for (u32 i = 0; i < t.len && col + i < fb_text.cols; i++)
        fb_draw_char_failsafe((col + i) * font.width, font.height / 2,
                              make_cell(t.chars[i], TEXT_COLOR));
}

void fb_draw_banner()
{
    if (!fb_text.top)
        return;

    const banner_text left = left_text();
    const banner_text right = right_text();
    const u32 bottom = fb_text.y_of(fb_text.rows);

    fb_raw_color_lines(0, fb_text.top, vga_rgb_colors[COLOR_BLACK]);
    fb_raw_color_lines(fb_text.top - RULE_MARGIN, 1, vga_rgb_colors[COLOR_BRIGHT | COLOR_WHITE]);
    draw_text(0, left);
    draw_text(max(fb_text.cols, left.len + right.len) - right.len, right);
    fb_raw_color_lines(bottom, fb.height - bottom, vga_rgb_colors[COLOR_BLACK]);
}

// Runs the firmware's code, and so may sleep.
static void fb_banner_update_battery_pm()
{
    if (batt_charge_pm == BATTERY_UNAVAILABLE || get_acpi_init_status() != ais_fully_initialized)
        return;

    u32 per_mille;
    const int rc = acpi_get_all_batteries_charge_per_mille(&per_mille);
    if (rc != -ENOMEM)
        batt_charge_pm = rc ? BATTERY_UNAVAILABLE : per_mille;
}

static void refresh_banner()
{
    if (banner_refresh_disabled)
        return;
    fb_banner_update_battery_pm();

    // A program may have taken the screen in the meantime.
    preempt_guard no_preempt;
    if (!banner_refresh_disabled)
        fb_draw_banner();
}

static void fb_update_banner(void *)
{
    for (;;) {
        refresh_banner();
        kernel_sleep(REFRESH_PERIOD);
    }
}

static constinit acpi_reg_callback_node fb_console_on_acpi_full_init_node = {
    .cb = [](void *) -> acpi_status {
        refresh_banner();
        return AE_OK;
    },
};

void fb_start_banner_thread()
{
    if (kthread_create(fb_update_banner, 0, nullptr) < 0)
        printk("WARNING: unable to create the fb_update_banner\n");
    else
        acpi_reg_on_full_init_cb(&fb_console_on_acpi_full_init_node);
}

void fb_disable_banner_refresh()
{
    banner_refresh_disabled = true;
}

void fb_enable_banner_refresh()
{
    banner_refresh_disabled = false;
    fb_draw_banner();
}

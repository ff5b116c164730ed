// The framebuffer as a screen of cells for the video terminal.
//
// It starts with the drawing routines that need nothing, so that it works in an early panic too.
// The fast ones take over when a background thread has made their table.

#include "banner.h"
#include "cursor.h"
#include "glyphs.h"
#include "text_area.h"

#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/irq_guard.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/kthread.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/term.h>
#include <zomek/modules/fb.h>

constexpr u32 SMALL_FONT_WIDTH = 8;

constexpr u32 BANNER_ROWS = 2;
constexpr size_t MIN_HEAP_FOR_FAST_FUNCS = 16 * MB;

// What a terminal can be without a heap.
constexpr u32 PANIC_ROWS = 25;
constexpr u32 PANIC_COLS = 80;

text_area fb_text;
static bool use_optimized;

static void fb_set_char_at_failsafe(u16 row, u16 col, u16 cell)
{
    fb_draw_char_failsafe(col * font.width, fb_text.y_of(row), cell);
    fb_cursor_note_drawing(row, col, 1);
}

static void fb_set_char_at_optimized(u16 row, u16 col, u16 cell)
{
    fb_draw_char_optimized(col * font.width, fb_text.y_of(row), cell);
    fb_cursor_note_drawing(row, col, 1);
}

static void fb_set_row_failsafe(u16 row, const u16 *cells, bool)
{
    for (u32 col = 0; col < fb_text.cols; col++)
        fb_set_char_at_failsafe(row, col, cells[col]);
}

static void fb_set_row_optimized(u16 row, const u16 *cells, bool fpu_allowed)
{
    fb_draw_row_optimized(fb_text.y_of(row), cells, fb_text.cols, fpu_allowed);
    fb_cursor_note_drawing(row, 0, fb_text.cols);
}

static void fb_clear_row(u16 row, u8 color)
{
    fb_raw_color_lines(fb_text.y_of(row), font.height, vga_rgb_colors[color_bg(color)]);
    fb_cursor_note_drawing(row, 0, fb_text.cols);
}

// There is no scroll_one_line_up: reading video memory is far slower than drawing everything anew.
static constinit video_interface framebuffer_vi = {
    .set_char_at = fb_set_char_at_failsafe,
    .set_row = fb_set_row_failsafe,
    .clear_row = fb_clear_row,
    .move_cursor = fb_move_cursor,
    .enable_cursor = fb_enable_cursor,
    .disable_cursor = fb_disable_cursor,
    .redraw_static_elements = fb_draw_banner,
    .disable_static_elems_refresh = fb_disable_banner_refresh,
    .enable_static_elems_refresh = fb_enable_banner_refresh,
};

static void async_pre_render_scanlines(void *)
{
    if (!fb_pre_render_char_scanlines()) {
        printk("fb_console: WARNING: fb_pre_render_char_scanlines failed.\n");
        return;
    }

    irq_guard no_irqs;
    use_optimized = true;
    framebuffer_vi.set_char_at = fb_set_char_at_optimized;
    framebuffer_vi.set_row = fb_set_row_optimized;
}

static void try_fast_funcs()
{
    if (kopt_fb_no_opt) {
        printk("fb_console: optimized funcs won't be used (kopt_fb_no_opt)\n");
    } else if (font.width % 8) {
        printk("fb_console: WARNING: using slower code for font %d x %d\n", font.width,
               font.height);
        printk("fb_console: switch to a font having width = 8, 16, 24, ...\n");
    } else if (fb.bpp != 32) {
        printk("fb_console: WARNING: using slower code for bpp = %d\n", fb.bpp);
        printk("fb_console: switch to a resolution with bpp = 32 if possible\n");
    } else if (kmalloc_get_max_tot_heap_free() < MIN_HEAP_FOR_FAST_FUNCS) {
        printk("fb_console: Not using fast funcs in order to save memory\n");
    } else if (kthread_create(async_pre_render_scanlines, 0, nullptr) < 0) {
        printk("fb_console: WARNING: unable to create a kthread for async_pre_render_scanlines\n");
    }
}

static text_area lay_out_text()
{
    const u32 rows = fb.height / font.height;
    const u32 cols = fb.width / font.width;

    if (in_panic())
        return {.top = 0, .rows = min(rows, PANIC_ROWS), .cols = min(cols, PANIC_COLS)};
    return {.top = BANNER_ROWS * font.height, .rows = rows - BANNER_ROWS, .cols = cols};
}

void init_fb_console()
{
    ASSERT(use_framebuffer());
    ASSERT(fb_get_width() > 0);

    const bool wide = fb.width / SMALL_FONT_WIDTH > FBCON_BIGFONT_THR;
    fb_set_font(wide ? _binary_font16x32_psf_start : _binary_font8x16_psf_start);
    fb_map_in_kernel_space();
    fb_text = lay_out_text();

    if (!in_panic())
        fb_init_cursor();

    init_first_video_term(&framebuffer_vi, fb_text.rows, fb_text.cols, TERM_DEFAULT_SCROLLBACK);
    printk_flush_ringbuf();
    printk("fb_console: screen resolution: %i x %i x %i bpp\n", fb.width, fb.height, fb.bpp);
    printk("fb_console: font size: %i x %i, term size: %i x %i\n", font.width, font.height,
           fb_text.cols, fb_text.rows);

    if (in_panic())
        return;

    try_fast_funcs();
    fb_start_blink_thread();
    fb_start_banner_thread();
}

bool fb_is_using_opt_funcs()
{
    return use_optimized;
}

void fb_console_get_info(fb_console_info *info)
{
    *info = {
        .res_x = u16(fb.width),
        .res_y = u16(fb.height),
        .bpp = fb.bpp,
        .font_h = u16(font.height),
        .font_w = u16(font.width),
    };
}

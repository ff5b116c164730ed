#include "glyphs.h"
#include "font.h"
#include "screen.h"

#include <zomek/kernel/arch/fpu_memcpy.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/video.h>

// What one byte of a glyph looks like.
struct scanline {
    u32 pixels[8];
};

static_assert(sizeof(scanline) == FPU_BLOCK_SIZE);

struct scanline_table {
    scanline by_color_and_bits[256][256];
};

static scanline_table *fb_w8_char_scanlines;

void fb_draw_char_failsafe(u32 x, u32 y, u16 cell)
{
    const u32 fg = vga_rgb_colors[color_fg(cell_color(cell))];
    const u32 bg = vga_rgb_colors[color_bg(cell_color(cell))];
    const u8 *row = font.glyph(cell_glyph(cell));
    u8 *line = fb_pixels_of({x, y, font.width, font.height});

    for (u32 dy = 0; dy < font.height; dy++, row += font.bytes_per_row, line += fb.pitch) {
        u8 *pixel = line;
        for (u32 dx = 0; dx < font.width; dx++)
            pixel = fb_store_pixel(pixel, is_pixel_set(row, dx) ? fg : bg);
    }
}

bool fb_pre_render_char_scanlines()
{
    fb_w8_char_scanlines = kalloc_obj<scanline_table>();
    if (!fb_w8_char_scanlines)
        return false;

    for (u32 color = 0; color < 256; color++) {
        const u32 fg = vga_rgb_colors[color_fg(color)];
        const u32 bg = vga_rgb_colors[color_bg(color)];

        for (u32 bits = 0; bits < 256; bits++) {
            const u8 row = bits;
            scanline &line = fb_w8_char_scanlines->by_color_and_bits[color][bits];

            for (u32 x = 0; x < ARRAY_SIZE(line.pixels); x++)
                line.pixels[x] = is_pixel_set(&row, x) ? fg : bg;
        }
    }
    return true;
}

using scanline_copy = void (*)(void *dest, const void *src);

static void copy_words(void *dest, const void *src)
{
    *static_cast<scanline *>(dest) = *static_cast<const scanline *>(src);
}

// Goes along each line of pixels in turn, which is the order that write-combining rewards.
template <u32 BytesPerRow, scanline_copy Copy>
static void copy_scanlines(u8 *line, const u16 *cells, u32 count)
{
    const scanline_table &table = *fb_w8_char_scanlines;
    const bitmap_font f = font; // a copy, which the stores to the screen cannot be taken to change

    for (u32 dy = 0; dy < f.height; dy++, line += fb.pitch) {
        auto *dest = reinterpret_cast<scanline *>(line);

        for (const u16 *cell = cells; cell != cells + count; cell++) {
            const u8 *row = f.glyph(cell_glyph(*cell)) + dy * BytesPerRow;
            for (u32 i = 0; i < BytesPerRow; i++)
                Copy(dest++, &table.by_color_and_bits[cell_color(*cell)][row[i]]);
        }
    }
}

template <scanline_copy Copy>
static void draw_cells(u32 x, u32 y, const u16 *cells, u32 count)
{
    ASSERT(font.width == 8 || font.width == 16);
    u8 *line = fb_pixels_of({x, y, count * font.width, font.height});

    if (font.width == 8)
        copy_scanlines<1, Copy>(line, cells, count);
    else
        copy_scanlines<2, Copy>(line, cells, count);
}

void fb_draw_char_optimized(u32 x, u32 y, u16 cell)
{
    draw_cells<copy_words>(x, y, &cell, 1);
}

void fb_draw_row_optimized(u32 y, const u16 *cells, u32 count, bool fpu_allowed)
{
    // The streaming stores fault on an address that is not aligned.
    if (fpu_allowed && is_aligned<ulong>(fb.paddr | fb.pitch, FPU_BLOCK_SIZE))
        draw_cells<fpu_cpy_single_256_nt>(0, y, cells, count);
    else
        draw_cells<copy_words>(0, y, cells, count);
}

#include "font.h"

#include <zomek/common/assert.h>
#include <zomek/kernel/printk.h>
#include <zomek/modules/fb.h>

constexpr u16 PSF1_FONT_MAGIC = 0x0436;
constexpr u32 PSF2_FONT_MAGIC = 0x864AB572;

struct psf1_header {
    u16 magic;
    u8 mode;
    u8 bytes_per_glyph;
};

struct psf2_header {
    u32 magic;
    u32 version;
    u32 header_size;
    u32 flags;
    u32 glyph_count;
    u32 bytes_per_glyph;
    u32 height;
    u32 width;
};

static_assert(sizeof(psf1_header) == 4 && sizeof(psf2_header) == 32);

bitmap_font font;

void fb_set_font(const void *psf)
{
    const auto *file = static_cast<const u8 *>(psf);
    const auto *h1 = static_cast<const psf1_header *>(psf);
    const auto *h2 = static_cast<const psf2_header *>(psf);

    if (h2->magic == PSF2_FONT_MAGIC) {
        font = {.width = h2->width,
                .height = h2->height,
                .bytes_per_row = h2->bytes_per_glyph / h2->height,
                .bytes_per_glyph = h2->bytes_per_glyph,
                .glyphs = file + h2->header_size};
    } else {
        ASSERT(h1->magic == PSF1_FONT_MAGIC);
        font = {.width = 8,
                .height = h1->bytes_per_glyph,
                .bytes_per_row = 1,
                .bytes_per_glyph = h1->bytes_per_glyph,
                .glyphs = file + sizeof(*h1)};
    }
}

void debug_dump_glyph(u32 n)
{
    if (!font.glyphs) {
        printk("debug_dump_glyph: font_glyph_data == 0: are we in text mode?\n");
        return;
    }

    printk(NO_PREFIX "\nGlyph #%u:\n\n", n);
    for (u32 y = 0; y < font.height; y++) {
        const u8 *row = font.glyph(n) + y * font.bytes_per_row;
        for (u32 x = 0; x < font.width; x++)
            printk(NO_PREFIX "%c", is_pixel_set(row, x) ? '#' : '.');
        printk(NO_PREFIX "\n");
    }
}

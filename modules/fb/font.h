// The console's bitmap font: 256 glyphs in the order of code page 437.

#pragma once

#include <zomek/common/types.h>

// A glyph is its rows from the top; in a row, the most significant bit is the leftmost pixel.
struct bitmap_font {
    u32 width;
    u32 height;
    u32 bytes_per_row;
    u32 bytes_per_glyph;
    const u8 *glyphs; // null until the console has chosen a font

    const u8 *glyph(u8 n) const { return glyphs + n * bytes_per_glyph; }
};

extern bitmap_font font;

inline bool is_pixel_set(const u8 *glyph_row, u32 x)
{
    return glyph_row[x / 8] & (0x80 >> x % 8);
}

// The two PSF files in the kernel's image.
extern "C" const u8 _binary_font8x16_psf_start[], _binary_font16x32_psf_start[];

// Takes either version of the PSF format.
void fb_set_font(const void *psf);

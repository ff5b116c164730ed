// Drawing cells, in two ways that give the same pixels. Positions are in pixels.

#pragma once

#include <zomek/common/types.h>

// Pixel by pixel, at any depth and with any font.
void fb_draw_char_failsafe(u32 x, u32 y, u16 cell);

// Eight pixels at a time, from a table. Only at 32 bits per pixel, with a font 8 or 16 pixels wide,
// and once fb_pre_render_char_scanlines() has found the 2 MB that the table takes.
[[nodiscard]] bool fb_pre_render_char_scanlines();
void fb_draw_char_optimized(u32 x, u32 y, u16 cell);
void fb_draw_row_optimized(u32 y, const u16 *cells, u32 count, bool fpu_allowed);

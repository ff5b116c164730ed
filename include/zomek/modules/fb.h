// The linear framebuffer: a console drawn on it with bitmap fonts, and /dev/fb0.

#pragma once

#include <zomek/common/types.h>

struct multiboot_info;

// The large font is for screens that would have more columns than this in the small one.
constexpr u32 FBCON_BIGFONT_THR = 160;

extern bool __use_framebuffer;

inline bool use_framebuffer()
{
    return __use_framebuffer;
}

// Before the memory map is completed. A framebuffer that cannot be used is ignored.
void set_framebuffer_info_from_mbi(const multiboot_info *mbi);

// Starts the first terminal on the framebuffer; during a panic, with no banner and no threads.
void init_fb_console();

struct fb_console_info {
    u16 res_x;
    u16 res_y;
    u16 bpp;
    u16 font_h;
    u16 font_w;
};

void fb_console_get_info(fb_console_info *info);

// Whether glyphs are by now drawn from pre-rendered scanlines.
bool fb_is_using_opt_funcs();

u32 fb_get_width();
u32 fb_get_height();
u32 fb_get_bpp();

// Prints a glyph of the console's font, a character for each pixel.
void debug_dump_glyph(u32 n);

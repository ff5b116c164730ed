// How Linux describes a framebuffer to programs.

#pragma once

#include <zomek/common/types.h>

constexpr ulong FBIOGET_VSCREENINFO = 0x4600;
constexpr ulong FBIOGET_FSCREENINFO = 0x4602;

struct fb_bitfield {
    u32 offset;
    u32 length;
    u32 msb_right;
};

struct fb_var_screeninfo {
    u32 xres, yres;
    u32 xres_virtual, yres_virtual;
    u32 xoffset, yoffset;
    u32 bits_per_pixel;
    u32 grayscale;
    fb_bitfield red, green, blue, transp;
    u32 unused[20]; // physical size, timings, rotation
};

// Has no padding, which would carry the kernel's stack to a program.
struct fb_fix_screeninfo {
    char id[16];
    u32 smem_start;
    u32 smem_len;
    u32 type, type_aux, visual;
    u16 xpanstep, ypanstep, ywrapstep, padding;
    u32 line_length;
    u32 unused[5]; // registers, acceleration, capabilities
};

static_assert(sizeof(fb_var_screeninfo) == 160 && sizeof(fb_fix_screeninfo) == 68);
static_assert(offsetof(fb_fix_screeninfo, line_length) == 44);

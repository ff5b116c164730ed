// The framebuffer as pixels. Nothing here takes a lock.

#pragma once

#include <zomek/common/assert.h>
#include <zomek/kernel/multiboot.h>

// Set once, at start-up.
struct framebuffer {
    ulong paddr;
    u8 *vaddr; // null until it is mapped
    u32 size;
    u32 pitch;       // bytes from one line to the next
    u32 line_length; // of which so many are pixels
    u32 width;
    u32 height;
    u8 bpp;
    u8 bytes_per_pixel;
    multiboot_color_field red, green, blue;
};

struct fb_rect {
    u32 x, y, width, height;
};

extern framebuffer fb;

// The pixel value for each vga_color.
extern u32 vga_rgb_colors[16];

// Does nothing the second time.
void fb_map_in_kernel_space();

// The top left pixel of a rectangle that lies on the screen.
inline u8 *fb_pixels_of(const fb_rect &r)
{
    ASSERT(r.x + r.width <= fb.width && r.y + r.height <= fb.height);
    return fb.vaddr + r.y * fb.pitch + r.x * fb.bytes_per_pixel;
}

// Returns the address of the next pixel.
inline u8 *fb_store_pixel(u8 *pixel, u32 color)
{
    if (fb.bytes_per_pixel == sizeof(u32)) {
        *reinterpret_cast<u32 *>(pixel) = color;
        return pixel + sizeof(u32);
    }

    for (u32 left = fb.bytes_per_pixel; left; left--, color >>= 8)
        *pixel++ = color;
    return pixel;
}

void fb_fill_rect(const fb_rect &r, u32 color);

inline void fb_raw_color_lines(u32 y, u32 count, u32 color)
{
    fb_fill_rect({0, y, fb.width, count}, color);
}

// In `buf` the rectangle's lines follow each other without a gap.
void fb_copy_from_screen(const fb_rect &r, void *buf);
void fb_copy_to_screen(const fb_rect &r, const void *buf);

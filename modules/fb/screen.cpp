#include "screen.h"

#include <zomek/common/string.h>
#include <zomek/kernel/paging.h>
#include <zomek/kernel/system_mmap.h>
#include <zomek/modules/fb.h>

bool __use_framebuffer;
framebuffer fb;
u32 vga_rgb_colors[16];

struct rgb {
    u8 red, green, blue;
};

// clang-format off
static constexpr rgb palette[ARRAY_SIZE(vga_rgb_colors)] = {
    {  0,   0,   0}, {  0,   0, 198}, {  0, 168,   0}, {  0, 168, 168},
    {168,   0,   0}, {168,   0, 168}, {168, 168,   0}, {193, 193, 193},
    {128, 128, 128}, {  0,   0, 252}, {  0, 252,   0}, {  0, 252, 252},
    {252,   0,   0}, {252,   0, 252}, {252, 252,   0}, {252, 252, 252},
};
// clang-format on

// A field narrower than eight bits keeps the most significant ones.
static u32 color_bits(u8 intensity, multiboot_color_field field)
{
    return (u64(intensity) << field.mask_size >> 8) << field.position;
}

static u32 fb_make_color(rgb c)
{
    return color_bits(c.red, fb.red) | color_bits(c.green, fb.green) | color_bits(c.blue, fb.blue);
}

void set_framebuffer_info_from_mbi(const multiboot_info *mbi)
{
    constexpr u64 ADDRESS_LIMIT = u64(1) << 32;
    const u64 size = u64(mbi->framebuffer_height) * mbi->framebuffer_pitch;
    const u8 bytes_per_pixel = div_round_up<u8>(mbi->framebuffer_bpp, 8);

    if (!size || mbi->framebuffer_addr >= ADDRESS_LIMIT ||
        size > ADDRESS_LIMIT - mbi->framebuffer_addr)
        return;

    fb = {
        .paddr = ulong(mbi->framebuffer_addr),
        .size = u32(size),
        .pitch = mbi->framebuffer_pitch,
        .line_length = mbi->framebuffer_width * bytes_per_pixel,
        .width = mbi->framebuffer_width,
        .height = mbi->framebuffer_height,
        .bpp = mbi->framebuffer_bpp,
        .bytes_per_pixel = bytes_per_pixel,
        .red = mbi->framebuffer_red,
        .green = mbi->framebuffer_green,
        .blue = mbi->framebuffer_blue,
    };

    for (size_t i = 0; i < ARRAY_SIZE(palette); i++)
        vga_rgb_colors[i] = fb_make_color(palette[i]);

    append_mem_region({fb.paddr, fb.size, MULTIBOOT_MEMORY_RESERVED, MEM_REGION_EXTRA_FRAMEBUFFER});
    __use_framebuffer = true;
}

void fb_map_in_kernel_space()
{
    if (!fb.vaddr)
        fb.vaddr =
            reinterpret_cast<u8 *>(map_framebuffer(__kernel_pdir, fb.paddr, 0, fb.size, false));
}

u32 fb_get_width()
{
    return fb.width;
}

u32 fb_get_height()
{
    return fb.height;
}

u32 fb_get_bpp()
{
    return fb.bpp;
}

static void fill_pixels(u8 *pixel, u32 count, u32 color)
{
    if (fb.bytes_per_pixel == sizeof(u32))
        memset32(pixel, color, count);
    else
        while (count--)
            pixel = fb_store_pixel(pixel, color);
}

void fb_fill_rect(const fb_rect &r, u32 color)
{
    u8 *line = fb_pixels_of(r);

    if (r.width * fb.bytes_per_pixel == fb.pitch)
        fill_pixels(line, r.width * r.height, color);
    else
        for (u32 y = 0; y < r.height; y++, line += fb.pitch)
            fill_pixels(line, r.width, color);
}

void fb_copy_from_screen(const fb_rect &r, void *buf)
{
    const u8 *screen = fb_pixels_of(r);
    const u32 len = r.width * fb.bytes_per_pixel;

    for (u32 y = 0; y < r.height; y++)
        memcpy(static_cast<u8 *>(buf) + y * len, screen + y * fb.pitch, len);
}

void fb_copy_to_screen(const fb_rect &r, const void *buf)
{
    u8 *screen = fb_pixels_of(r);
    const u32 len = r.width * fb.bytes_per_pixel;

    for (u32 y = 0; y < r.height; y++)
        memcpy(screen + y * fb.pitch, static_cast<const u8 *>(buf) + y * len, len);
}

// A screen of character cells, as a video terminal sees it: VGA text mode or a framebuffer.

#pragma once

#include <zomek/common/types.h>

enum vga_color : u8 {
    COLOR_BLACK,
    COLOR_BLUE,
    COLOR_GREEN,
    COLOR_CYAN,
    COLOR_RED,
    COLOR_MAGENTA,
    COLOR_YELLOW,
    COLOR_WHITE,
    COLOR_BRIGHT, // added to any of the above
};

// A colour is a VGA attribute: the background in the high nibble, the foreground in the low one.
constexpr u8 make_color(u8 fg, u8 bg)
{
    return bg << 4 | fg;
}

constexpr u8 color_fg(u8 color)
{
    return color & 0xf;
}

constexpr u8 color_bg(u8 color)
{
    return color >> 4;
}

constexpr u8 DEFAULT_COLOR = make_color(COLOR_WHITE, COLOR_BLACK);

// A cell is a glyph of code page 437 under a colour, exactly as in VGA text memory.
constexpr u16 make_cell(u8 glyph, u8 color)
{
    return color << 8 | glyph;
}

constexpr u8 cell_glyph(u16 cell)
{
    return cell & 0xff;
}

constexpr u8 cell_color(u16 cell)
{
    return cell >> 8;
}

// The terminal calls these with preemption disabled, never one inside another (a panic apart),
// and only with rows and columns that are on the screen.
struct video_interface {
    void (*set_char_at)(u16 row, u16 col, u16 cell);
    void (*set_row)(u16 row, const u16 *cells, bool fpu_allowed);
    void (*clear_row)(u16 row, u8 color);

    void (*move_cursor)(u16 row, u16 col, int fg); // a negative colour keeps the current one
    void (*enable_cursor)();
    void (*disable_cursor)();

    // The rest may be null. Static elements are decorations outside the cells, such as a banner.
    void (*scroll_one_line_up)();
    void (*redraw_static_elements)();
    void (*disable_static_elems_refresh)();
    void (*enable_static_elems_refresh)();
};

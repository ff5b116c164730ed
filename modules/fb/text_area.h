// Where the console's cells lie on the screen: below the banner, from the left edge.

#pragma once

#include "font.h"
#include "screen.h"

// Set once, by init_fb_console().
struct text_area {
    u32 top; // the banner's height in pixels; 0 when there is none
    u32 rows;
    u32 cols;

    u32 y_of(u32 row) const { return top + row * font.height; }

    fb_rect cell_rect(u32 row, u32 col) const
    {
        return {col * font.width, y_of(row), font.width, font.height};
    }
};

extern text_area fb_text;

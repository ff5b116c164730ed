// The cursor: a blinking block that remembers the pixels it covers.

#pragma once

#include <zomek/common/types.h>

// Without this, or without memory for it, the cursor is never drawn.
void fb_init_cursor();
void fb_start_blink_thread();

// The video_interface operations.
void fb_move_cursor(u16 row, u16 col, int fg);
void fb_enable_cursor();
void fb_disable_cursor();

// To be told after `count` cells have been drawn, as they may have been drawn over the block.
void fb_cursor_note_drawing(u32 row, u32 col, u32 count);

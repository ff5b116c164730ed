// The banner above the console: the build, the tty, the battery and the time.

#pragma once

// Also clears the strip below the last row of text. Does nothing where there is no banner.
void fb_draw_banner();

// Keeps the banner up to date, except while a program has the screen to itself.
void fb_start_banner_thread();
void fb_disable_banner_refresh();
void fb_enable_banner_refresh();

// The linear framebuffer that the boot loader may have set up.

#pragma once

struct multiboot_info;

extern bool __use_framebuffer;

void set_framebuffer_info_from_mbi(const multiboot_info *mbi);

// Starts the first terminal on the framebuffer.
void init_fb_console();

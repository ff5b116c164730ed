// The start-up steps that more than kmain() may need.

#pragma once

#include <zomek/common/types.h>

struct multiboot_info;

void save_multiboot_info(u32 magic, const multiboot_info *mbi);

// Acts once. A panic that comes earlier calls it, to find the framebuffer.
void read_multiboot_info();

// Makes the first terminal and writes out the messages that waited for one.
void init_console();

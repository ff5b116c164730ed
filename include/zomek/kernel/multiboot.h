// What a Multiboot 1 boot loader hands over. Addresses are physical, and can be used as they are
// only while the boot page directory is live.

#pragma once

#include <zomek/common/types.h>

constexpr u32 MULTIBOOT_BOOTLOADER_MAGIC = 0x2BADB002;

// Which fields of multiboot_info are valid.
constexpr u32 MULTIBOOT_INFO_MEMORY = 1 << 0;
constexpr u32 MULTIBOOT_INFO_CMDLINE = 1 << 2;
constexpr u32 MULTIBOOT_INFO_MODS = 1 << 3;
constexpr u32 MULTIBOOT_INFO_MEM_MAP = 1 << 6;
constexpr u32 MULTIBOOT_INFO_BOOT_LOADER_NAME = 1 << 9;
constexpr u32 MULTIBOOT_INFO_FRAMEBUFFER_INFO = 1 << 12;

constexpr u8 MULTIBOOT_FRAMEBUFFER_TYPE_RGB = 1;

struct multiboot_color_field {
    u8 position;
    u8 mask_size;
};

struct multiboot_info {
    u32 flags;
    u32 mem_lower; // in KB
    u32 mem_upper;
    u32 boot_device;
    u32 cmdline;
    u32 mods_count;
    u32 mods_addr;
    u32 syms[4];
    u32 mmap_length; // in bytes
    u32 mmap_addr;
    u32 drives_length;
    u32 drives_addr;
    u32 config_table;
    u32 boot_loader_name;
    u32 apm_table; // from the kernel's own EFI loader, an efi_loader_info instead
    u32 vbe[4];

    u64 framebuffer_addr;
    u32 framebuffer_pitch;
    u32 framebuffer_width;
    u32 framebuffer_height;
    u8 framebuffer_bpp;
    u8 framebuffer_type;
    u16 padding; // not in the standard's table, but loaders leave it
    multiboot_color_field framebuffer_red;
    multiboot_color_field framebuffer_green;
    multiboot_color_field framebuffer_blue;
};

static_assert(offsetof(multiboot_info, mmap_length) == 44);
static_assert(offsetof(multiboot_info, apm_table) == 68);
static_assert(offsetof(multiboot_info, framebuffer_addr) == 88);
static_assert(offsetof(multiboot_info, framebuffer_red) == 112);

struct multiboot_module {
    u32 mod_start;
    u32 mod_end;
    u32 string;
    u32 reserved;
};

enum : u32 {
    MULTIBOOT_MEMORY_AVAILABLE = 1,
    MULTIBOOT_MEMORY_RESERVED = 2,
    MULTIBOOT_MEMORY_ACPI_RECLAIMABLE = 3,
    MULTIBOOT_MEMORY_NVS = 4,
    MULTIBOOT_MEMORY_BADRAM = 5,
};

struct [[gnu::packed]] multiboot_mmap_entry {
    u32 size; // of the rest of the entry, which may be longer than this
    u64 addr;
    u64 len;
    u32 type;
};

// The loader of this name passes two more addresses.
constexpr char EFI_LOADER_NAME[] = "ZOMEK_EFI";

struct efi_loader_info {
    u32 acpi_rsdp;
    u32 uefi_runtime;
};

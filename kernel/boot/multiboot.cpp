// Reading the boot loader's record, and passing each part of it to its owner.

#include <zomek/common/string.h>
#include <zomek/kernel/boot.h>
#include <zomek/kernel/cmdline.h>
#include <zomek/kernel/multiboot.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/system_mmap.h>
#include <zomek/kernel/uefi.h>
#include <zomek/modules/acpi.h>
#include <zomek/modules/fb.h>

#include <span>

// Holds the loader's magic number and record address until read_multiboot_info runs, which it does
// once, handing out the framebuffer, firmware pointers, ramdisks, memory map and command line. It
// can also run during a panic, to learn which screen there is; it then leaves out the ramdisks and
// the command line.
static u32 saved_multiboot_magic;
static const multiboot_info *saved_multiboot_mbi;
static bool read_multiboot_info_passed;

// The boot page directory maps low memory one to one.
template <typename T>
static const T *at(u32 paddr)
{
    return reinterpret_cast<const T *>(paddr);
}

void save_multiboot_info(u32 magic, const multiboot_info *mbi)
{
    saved_multiboot_magic = magic;
    saved_multiboot_mbi = mbi;
}

static const char *find_defect(u32 magic, const multiboot_info *mbi)
{
    // Tested first, because without the right magic number mbi may point to anything, and its
    // flags would mean nothing.
    if (magic != MULTIBOOT_BOOTLOADER_MAGIC)
        return "The Zomek kernel requires a multiboot-compatible bootloader";
    if (!(mbi->flags & MULTIBOOT_INFO_MEM_MAP))
        return "No memory map in the multiboot info struct";
    return nullptr;
}

static void read_efi_loader_info(const multiboot_info *mbi)
{
    if (!(mbi->flags & MULTIBOOT_INFO_BOOT_LOADER_NAME) ||
        strcmp(at<char>(mbi->boot_loader_name), EFI_LOADER_NAME) != 0)
        return;

    // This loader puts the address of its own record in the field meant for the APM table, so the
    // field may be read this way only after the name has matched.
    const auto *info = at<efi_loader_info>(mbi->apm_table);

    printk("Multiboot: detected the ZOMEK_EFI bootloader\n");
    printk("Multiboot: ACPI RSDP: %p\n", at<void>(info->acpi_rsdp));
    printk("Multiboot: UEFI RT:   %p\n", at<void>(info->uefi_runtime));

    acpi_set_root_pointer(info->acpi_rsdp);
    uefi_set_rt_pointer(info->uefi_runtime);
}

void read_multiboot_info()
{
    // Set first: a panic from here on must not read the record, and fail in the same way, again.
    if (read_multiboot_info_passed)
        return;
    read_multiboot_info_passed = true;

    const multiboot_info *mbi = saved_multiboot_mbi;

    if (const char *defect = find_defect(saved_multiboot_magic, mbi)) {
        // A panic is already under way, so a defect just ends the reading, and the choice of a
        // console can go on without the record.
        if (in_panic())
            return;
        panic("%s", defect);
    }

    if ((mbi->flags & MULTIBOOT_INFO_FRAMEBUFFER_INFO) &&
        mbi->framebuffer_type == MULTIBOOT_FRAMEBUFFER_TYPE_RGB)
        set_framebuffer_info_from_mbi(mbi);

    read_efi_loader_info(mbi);

    if ((mbi->flags & MULTIBOOT_INFO_MODS) && !in_panic())
        for (const auto &mod : std::span(at<multiboot_module>(mbi->mods_addr), mbi->mods_count))
            system_mmap_add_ramdisk(mod.mod_start, mod.mod_end);

    system_mmap_set(mbi);

    if ((mbi->flags & MULTIBOOT_INFO_CMDLINE) && !in_panic())
        parse_kernel_cmdline(at<char>(mbi->cmdline));

    // Forgets the record now that its parts are handed out. The flag set at the top keeps a later
    // call from reaching the null pointer.
    save_multiboot_info(0, nullptr);
}

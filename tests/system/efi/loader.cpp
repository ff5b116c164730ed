// The least boot loader that can call itself ZOMEK_EFI, so that the kernel's use of the UEFI
// runtime services can be tested. It boots \zomek with \initrd.img and the text of \cmdline, on
// a screen of the size in \mode ("800x600").

#include <zomek/kernel/elf.h>
#include <zomek/kernel/multiboot.h>

#include <span>

extern "C" {
#include <efi.h>
#include <efilib.h>
}

// Loads the kernel, the ramdisk and two small text files through the firmware, describes them in a
// multiboot record and jumps to the kernel. What the kernel reads first, the handover block and
// the command line, is placed below 8 MB, while the ramdisk may lie higher. Until the firmware is
// left, a failed call goes through check, which prints it and exits. Files, tables and the screen
// mode come first because they need the boot services. The memory map is read last, since
// allocations change it.
constexpr u32 BOOT_MAPPING_END = 8 * MB;     // the kernel reads its records through this
constexpr u32 LINEAR_MAPPING_END = 896 * MB; // and the ramdisk through this
constexpr size_t MAX_REGIONS = 256;

// Allocated zeroed and in one piece, so a field that is not set reads as zero, and the addresses
// in `mbi` that point into the block stay good after the jump.
struct handover {
    multiboot_info mbi;
    efi_loader_info efi;
    multiboot_module ramdisk;
    char loader_name[sizeof(EFI_LOADER_NAME)];
    multiboot_mmap_entry regions[MAX_REGIONS];
};

#define CHECK(call) check(call, #call)

static void check(EFI_STATUS status, const char *what)
{
    if (EFI_ERROR(status)) {
        Print((CHAR16 *)u"loader: %a: %r\n", what, status);
        Exit(status, 0, nullptr);
    }
}

static u32 address_of(const void *p)
{
    // This compiles only where a pointer fits into 32 bits, so no address is cut short.
    return reinterpret_cast<u32>(p);
}

static u8 *allocate_zeroed(EFI_ALLOCATE_TYPE how, EFI_PHYSICAL_ADDRESS address, size_t size)
{
    // `address` goes in as the exact place or the highest one allowed, depending on `how`, and
    // comes back as where the pages are.
    CHECK(BS->AllocatePages(how, EfiLoaderData, EFI_SIZE_TO_PAGES(size), &address));
    ZeroMem(reinterpret_cast<u8 *>(address), size);
    return reinterpret_cast<u8 *>(address);
}

// A NUL follows the contents.
static std::span<u8> read_file(EFI_FILE *volume, const char16_t *name, u32 below)
{
    EFI_FILE *file;
    CHECK(volume->Open(volume, &file, (CHAR16 *)name, EFI_FILE_MODE_READ, 0));

    UINTN size = LibFileInfo(file)->FileSize;
    // The limit is the last address that may be used, hence the minus 1. The extra byte stays zero
    // from the allocation and is the NUL.
    u8 *contents = allocate_zeroed(AllocateMaxAddress, below - 1, size + 1);
    CHECK(file->Read(file, &size, contents));
    return {contents, size};
}

// Gives the entry point's physical address.
static u32 load_kernel(u8 *file)
{
    const auto *header = reinterpret_cast<Elf32_Ehdr *>(file);
    const std::span segments(reinterpret_cast<Elf32_Phdr *>(file + header->e_phoff),
                             header->e_phnum);

    // Memory beyond p_filesz, such as .bss, keeps the zeros of the allocation. The addresses are
    // fixed by the file, so a range already in use ends the boot here.
    for (const Elf32_Phdr &s : segments)
        CopyMem(allocate_zeroed(AllocateAddress, s.p_paddr, s.p_memsz), file + s.p_offset,
                s.p_filesz);

    // Moves the entry point by the first segment's distance between virtual and physical address.
    // With p_vaddr 0xC0100000 and p_paddr 0x100000, an entry at 0xC0100010 becomes 0x100010.
    return header->e_entry - segments[0].p_vaddr + segments[0].p_paddr;
}

// Leaves `*text` at the first character that is no digit, so for "800x600" it gives 800 and stops
// at the "x". Without any digit it gives 0.
static u32 read_number(const u8 **text)
{
    u32 n = 0;
    for (; **text >= '0' && **text <= '9'; (*text)++)
        n = n * 10 + (**text - '0');
    return n;
}

static void set_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL *output, u32 width, u32 height)
{
    for (UINT32 n = 0; n < output->Mode->MaxMode; n++) {
        UINTN size;
        EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *mode;
        CHECK(output->QueryMode(output, n, &size, &mode));
        if (mode->HorizontalResolution == width && mode->VerticalResolution == height) {
            CHECK(output->SetMode(output, n));
            return;
        }
    }
    // No mode has exactly this size. The constant is passed as a failed status, so its name is
    // what gets printed.
    CHECK(EFI_UNSUPPORTED);
}

static void describe_framebuffer(multiboot_info *mbi, const u8 *wanted_mode)
{
    EFI_GRAPHICS_OUTPUT_PROTOCOL *output;
    CHECK(LibLocateProtocol(&GraphicsOutputProtocol, reinterpret_cast<void **>(&output)));

    // "WIDTHxHEIGHT"
    const u32 width = read_number(&wanted_mode);
    wanted_mode++;
    set_mode(output, width, read_number(&wanted_mode));

    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION *mode = output->Mode->Info;
    // Only this pixel format fits the fixed depth and colour positions given below.
    CHECK(mode->PixelFormat == PixelBlueGreenRedReserved8BitPerColor ? 0 : EFI_UNSUPPORTED);

    mbi->flags |= MULTIBOOT_INFO_FRAMEBUFFER_INFO;
    mbi->framebuffer_addr = output->Mode->FrameBufferBase;
    // In bytes, and taken from the scan line, which may be longer than the visible width.
    mbi->framebuffer_pitch = mode->PixelsPerScanLine * 4;
    mbi->framebuffer_width = mode->HorizontalResolution;
    mbi->framebuffer_height = mode->VerticalResolution;
    mbi->framebuffer_bpp = 32;
    mbi->framebuffer_type = MULTIBOOT_FRAMEBUFFER_TYPE_RGB;
    // Position of the lowest bit, then the number of bits: blue is the first byte of a pixel and
    // red the third.
    mbi->framebuffer_red = {16, 8};
    mbi->framebuffer_green = {8, 8};
    mbi->framebuffer_blue = {0, 8};
}

// The kernel takes types 3 and 4 for the runtime services, so ACPI's own memory is just reserved.
static u32 multiboot_type(u32 efi_type)
{
    switch (efi_type) {
    case EfiConventionalMemory:
    case EfiLoaderCode:
    // This takes in the pages that hold the loaded kernel, the ramdisk and the handover block, so
    // the kernel itself must keep them from being reused.
    case EfiLoaderData:
    case EfiBootServicesCode:
    case EfiBootServicesData:
        return MULTIBOOT_MEMORY_AVAILABLE;
    case EfiRuntimeServicesCode:
        return MULTIBOOT_MEMORY_ACPI_RECLAIMABLE;
    case EfiRuntimeServicesData:
        return MULTIBOOT_MEMORY_NVS;
    default:
        return MULTIBOOT_MEMORY_RESERVED;
    }
}

static void leave_boot_services(EFI_HANDLE image, handover *h)
{
    UINTN count, key, stride;
    UINT32 version;
    EFI_MEMORY_DESCRIPTOR *d;

    // The firmware refuses if its map has changed since it was read.
    do {
        d = LibMemoryMap(&count, &key, &stride, &version);
        // Checked before leaving, because check prints and exits through services that are gone
        // afterwards.
        CHECK(d && count <= MAX_REGIONS ? 0 : EFI_OUT_OF_RESOURCES);
    } while (BS->ExitBootServices(image, key) != EFI_SUCCESS);

    for (multiboot_mmap_entry &r : std::span(h->regions, count)) {
        // The size of a multiboot entry does not count the size field itself.
        r = {sizeof(r) - sizeof(r.size), d->PhysicalStart, d->NumberOfPages * EFI_PAGE_SIZE,
             multiboot_type(d->Type)};
        // The firmware's descriptors may be longer than the structure known here, so the step is
        // its stride and not sizeof.
        d = NextMemoryDescriptor(d, stride);
    }

    h->mbi.flags |= MULTIBOOT_INFO_MEM_MAP;
    h->mbi.mmap_addr = address_of(h->regions);
    h->mbi.mmap_length = count * sizeof(multiboot_mmap_entry);
}

extern "C" EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE *system)
{
    InitializeLib(image, system);

    EFI_LOADED_IMAGE *self;
    CHECK(BS->HandleProtocol(image, &LoadedImageProtocol, reinterpret_cast<void **>(&self)));
    EFI_FILE *volume = LibOpenRoot(self->DeviceHandle);

    // The kernel claims its fixed addresses before the ramdisk and the records, which can go
    // anywhere below their limits.
    const u32 entry = load_kernel(read_file(volume, u"zomek", LINEAR_MAPPING_END).data());
    const std::span ramdisk = read_file(volume, u"initrd.img", LINEAR_MAPPING_END);

    EFI_GUID acpi = ACPI_20_TABLE_GUID;
    void *rsdp;
    CHECK(LibGetSystemConfigurationTable(&acpi, &rsdp));

    auto *h = reinterpret_cast<handover *>(
        allocate_zeroed(AllocateMaxAddress, BOOT_MAPPING_END - 1, sizeof(handover)));

    CopyMem(h->loader_name, EFI_LOADER_NAME, sizeof(EFI_LOADER_NAME));
    h->efi = {address_of(rsdp), address_of(RT)};
    h->ramdisk = {address_of(ramdisk.data()), address_of(ramdisk.data() + ramdisk.size())};

    // A plain assignment, so it must come before the two calls below that add their own flags.
    h->mbi.flags = MULTIBOOT_INFO_CMDLINE | MULTIBOOT_INFO_MODS | MULTIBOOT_INFO_BOOT_LOADER_NAME;
    h->mbi.cmdline = address_of(read_file(volume, u"cmdline", BOOT_MAPPING_END).data());
    h->mbi.mods_count = 1;
    h->mbi.mods_addr = address_of(&h->ramdisk);
    h->mbi.boot_loader_name = address_of(h->loader_name);
    // The APM flag is not set; the field is borrowed to carry the address of the `efi` record.
    h->mbi.apm_table = address_of(&h->efi);

    describe_framebuffer(&h->mbi, read_file(volume, u"mode", LINEAR_MAPPING_END).data());
    leave_boot_services(image, h);

    // Multiboot wants the magic number in eax, the record's address in ebx and interrupts off, so
    // the entry point travels in ecx. The memory clobber has the records written out before the
    // jump.
    asm volatile("cli; jmp *%0"
                 :
                 : "c"(entry), "a"(MULTIBOOT_BOOTLOADER_MAGIC), "b"(&h->mbi)
                 : "memory");
    __builtin_unreachable();
}

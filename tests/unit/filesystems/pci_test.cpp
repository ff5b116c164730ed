// Discovery on a machine that no emulator offers. tests/system/test_pci.py has the ordinary ones.

#include "mounted.h"

#include "modules/pci/pci_int.h"

#include <zomek/kernel/paging.h>
#include <zomek/modules/acpi.h>

struct toy_function {
    pci_device_loc loc;
    u32 class_code; // class, subclass, programming interface
    bool multi_func;
    u8 secondary_bus, subordinate_bus;
};

// Bus 0 leads to bus 1 through function 1 of its host bridge, and to 254 and 255 through the
// bridge at 05.0. Bus 255 leads back to 9, and also to itself, which must not start another scan.
// Nothing leads to bus 3, so its device must stay unseen.
static constexpr toy_function machine[] = {
    {{0, 0, 0, 0}, 0x060000, true},
    {{0, 0, 0, 1}, 0x060000},
    {{0, 0, 0, 3}, 0x060000}, // comes after a gap, so it serves no bus
    {{0, 0, 5, 0}, 0x060401, false, 254, 255},
    {{0, 0, 5, 1}, 0x020000}, // of a device that claims only one function
    {{0, 1, 0, 0}, 0x0502FF},
    {{0, 3, 0, 0}, 0x020000},
    {{0, 9, 31, 0}, 0x130000},
    {{0, 254, 0, 0}, 0x010731},
    {{0, 255, 0, 0}, 0x060400, false, 9, 9},
    {{0, 255, 1, 0}, 0x060400, false, 255, 255},
    {{0, 255, 2, 0}, 0x770100},
};

// A function that is not in the table reads as all ones, as on real hardware, and that is no
// error: the result is 0 either way.
int pci_ioport_config_read(pci_device_loc loc, u32 off, u32 width, u32 *value)
{
    *value = ~0u >> (32 - width);

    for (const toy_function &f : machine) {
        if (f.loc == loc) {
            // The first seven registers, so `off` must stay below 28. A read of 8 bits at offset 9
            // takes word 2 and shifts it by 8: class code 0x0502FF is stored as 0x0502FF00 and
            // gives 0xFF.
            const u32 space[] = {0x56781234,
                                 0,
                                 f.class_code << 8,
                                 u32{f.multi_func} << 23,
                                 0,
                                 0,
                                 u32(f.secondary_bus << 8 | f.subordinate_bus << 16)};
            *value &= space[off / 4] >> off % 4 * 8;
        }
    }
    return 0;
}

// The firmware has an MCFG, but one too short even for its own header.
int acpi_init_status = ais_tables_initialized;

acpi_status AcpiGetTable(const char *, u32, const acpi_table_header **out)
{
    // Static, because the caller keeps using the table after this returns.
    static constexpr acpi_table_header mcfg = {.length = sizeof(mcfg)};
    *out = &mcfg;
    return AE_OK;
}

// clang-format off
int pci_ioport_config_write(pci_device_loc, u32, u32, u32) { NOT_REACHED(); }
void AcpiPutTable(const acpi_table_header *) {}
const char *AcpiUtValidateException(acpi_status) { NOT_REACHED(); }
// With no MCFG element there is no configuration space to map, so a call here is a failure.
ulong hi_vmem_reserve(size_t) { NOT_REACHED(); }
void hi_vmem_release(ulong, size_t) { NOT_REACHED(); }
// clang-format on

TEST(Pci, EveryBusThatIsLedToIsProbedOnce)
{
    // Drops what start-up and earlier tests have printed, so that the comparison sees only the
    // driver's messages.
    take_kernel_messages();
    start_module("pci");

    EXPECT_EQ(take_kernel_messages(), "PCI: ACPI table MCFG found.\n"
                                      "PCI: MCFG has 0 elements\n"
                                      "PCI: 0000:00:00.0: Host bridge\n"
                                      "PCI: 0000:00:00.1: Host bridge\n"
                                      "PCI: 0000:00:00.3: Host bridge\n"
                                      "PCI: 0000:00:05.0: PCI bridge (Subtractive decode)\n"
                                      "PCI: 0000:01:00.0: Memory controller (subclass: 0x2)\n"
                                      "PCI: 0000:fe:00.0: Serial Attached SCSI controller\n"
                                      "PCI: 0000:ff:00.0: PCI bridge (Normal decode)\n"
                                      "PCI: 0000:ff:01.0: PCI bridge (Normal decode)\n"
                                      "PCI: 0000:ff:02.0: class: 0x77, subclass: 0x1\n"
                                      "PCI: 0000:09:1f.0: Non-Essential Instrumentation\n");

    EXPECT_EQ(open_file("/syst/hw/other/0000:01:00.0/progif_id").read(), "0xff\n");
}

TEST(Pci, AnAccessStaysAlignedAndWithinTheSpace)
{
    // An access must end within the space: 254 + 2 bytes is just 256, while 255 with 16 bits is
    // also misaligned. A width of 24 is refused even at offset 0.
    const struct {
        u32 off, width, space_size;
        bool valid;
    } cases[] = {
        {2, 32, 256, false}, {254, 16, 256, true},   {255, 16, 256, false},
        {255, 8, 256, true}, {256, 8, 256, false},   {252, 32, 256, true},
        {0, 24, 256, false}, {4092, 32, 4096, true}, {4096, 8, 4096, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pci_is_valid_access(c.off, c.width, c.space_size), c.valid)
            << c.off << " " << c.width << " " << c.space_size;
}

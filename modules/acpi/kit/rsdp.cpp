/*
 * Finds the firmware's root pointer and reads the root tables' addresses from it.
 * AcpiFindRootPointer maps the BIOS areas and tests them with is_rsdp, giving a physical address
 * or 0. read_rsdp takes such an address, copies the structure out and tests it again before using
 * it.
 */
#include "rsdp.h"

#include <zomek/common/string.h>

namespace aml {

// The first 20 bytes, which have a checksum of their own.
static constexpr size_t RSDP_V1_SIZE = offsetof(rsdp, length);
static constexpr size_t RSDP_ALIGNMENT = 16;

static constexpr u32 EBDA_SEGMENT_PADDR = 0x40e;
static constexpr u32 EBDA_SEARCH_SIZE = KB;
static constexpr u32 BIOS_ROM_PADDR = 0xe0000;
static constexpr u32 BIOS_ROM_SIZE = 128 * KB;

u8 checksum(const void *data, size_t length)
{
    // The sum wraps at 256, and a table's checksum byte is chosen to bring it to 0.
    u8 sum = 0;
    for (size_t i = 0; i < length; i++)
        sum += static_cast<const u8 *>(data)[i];
    return sum;
}

bool copy_from_physical(void *out, u64 paddr, size_t length)
{
    const void *mapped = paddr ? AcpiOsMapMemory(paddr, length) : nullptr;
    if (!mapped)
        return false;
    memcpy(out, mapped, length);
    AcpiOsUnmapMemory(mapped, length);
    return true;
}

// The first comparison spares a search eight thousand calls.
static bool is_rsdp(const char *p)
{
    return *p == 'R' && !memcmp(p, "RSD PTR ", 8) && !checksum(p, RSDP_V1_SIZE);
}

acpi_status read_rsdp(u64 paddr, u64 &rsdt, u64 &xsdt)
{
    rsdp r;
    if (!copy_from_physical(&r, paddr, sizeof(r)) || !is_rsdp(reinterpret_cast<char *>(&r)))
        return AE_NOT_FOUND;

    rsdt = r.rsdt;
    // The longer part counts only if all 36 bytes add up; otherwise the RSDT alone is given.
    xsdt = r.revision >= 2 && !checksum(&r, sizeof(r)) ? r.xsdt : 0;
    return AE_OK;
}

static u64 search(u32 paddr, u32 size)
{
    const auto *area = static_cast<const char *>(AcpiOsMapMemory(paddr, size));
    if (!area)
        return 0;

    u64 found = 0;
    // A candidate must fit its 20 bytes, so in 1024 bytes the last one tried is at 992.
    for (u32 at = 0; !found && at + RSDP_V1_SIZE <= size; at += RSDP_ALIGNMENT)
        if (is_rsdp(area + at))
            found = paddr + at;

    AcpiOsUnmapMemory(area, size);
    return found;
}

} // namespace aml

using namespace aml;

u64 AcpiFindRootPointer()
{
    u16 ebda_segment = 0;
    // The BIOS stores a real-mode segment, so 0x9fc0 means address 0x9fc00. A zero or a fruitless
    // search falls back to the ROM area.
    if (copy_from_physical(&ebda_segment, EBDA_SEGMENT_PADDR, sizeof(ebda_segment)) && ebda_segment)
        if (const u64 found = search(u32(ebda_segment) << 4, EBDA_SEARCH_SIZE))
            return found;
    return search(BIOS_ROM_PADDR, BIOS_ROM_SIZE);
}

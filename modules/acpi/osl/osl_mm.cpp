// Physical memory for the kit. Every address here comes from the firmware.

#include "osl.h"

#include <zomek/kernel/paging.h>
#include <zomek/kernel/system_mmap.h>

static constexpr char MODULE[] = "osl_mm";

static constexpr u64 ADDRESS_LIMIT = 1ull << 32;

// The whole pages that a range touches.
struct page_range {
    ulong start;
    size_t count;

    page_range(ulong address, size_t length)
        : start(page_round_down(address)),
          count(div_round_up(u64(address - start) + length, PAGE_SIZE))
    {
    }

    u64 end() const { return start + u64(count) * PAGE_SIZE; }
    size_t size() const { return count * PAGE_SIZE; }

    bool all(bool (*test)(page_directory *, ulong), ulong offset = 0) const
    {
        for (size_t i = 0; i < count; i++)
            if (!test(__kernel_pdir, offset + start + i * PAGE_SIZE))
                return false;
        return true;
    }
};

static ulong map_high(page_range frames)
{
    const ulong vaddr =
        frames.count <= HI_VMEM_SIZE / PAGE_SIZE ? hi_vmem_reserve(frames.size()) : 0;
    if (!vaddr) {
        AcpiError("hi_vmem_reserve() failed\n");
        return 0;
    }

    const size_t mapped = map_pages(__kernel_pdir, vaddr, frames.start, frames.count, PAGING_FL_RW);
    if (mapped < frames.count) {
        unmap_pages(__kernel_pdir, vaddr, mapped, false);
        hi_vmem_release(vaddr, frames.size());
        AcpiError("cnt (%zu) < pg_count (%zu)\n", mapped, frames.count);
        return 0;
    }
    return vaddr;
}

void *AcpiOsMapMemory(u64 paddr, size_t length)
{
    osl_trace trace{MODULE};
    if (!length || paddr > ADDRESS_LIMIT - length)
        return trace.pointer(nullptr);

    // The linear map has holes, and shows the firmware's own memory read-only.
    const page_range frames{ulong(paddr), length};
    if (frames.end() <= LINEAR_MAPPING_SIZE && frames.all(is_rw_mapped, BASE_VA))
        return trace.pointer(pa_to_va(ulong(paddr)));

    const ulong vaddr = map_high(frames);
    return trace.pointer(vaddr ? reinterpret_cast<void *>(vaddr + ulong(paddr) % PAGE_SIZE)
                               : nullptr);
}

void AcpiOsUnmapMemory(const void *vaddr, size_t length)
{
    osl_trace trace{MODULE};

    const page_range pages{reinterpret_cast<ulong>(vaddr), length};
    if (pages.end() > LINEAR_MAPPING_END) {
        unmap_pages(__kernel_pdir, pages.start, pages.count, false);
        hi_vmem_release(pages.start, pages.size());
    }
}

acpi_status AcpiOsGetPhysicalAddress(const void *vaddr, u64 *paddr)
{
    osl_trace trace{MODULE};
    if (!vaddr || !paddr)
        return trace.status(AE_BAD_PARAMETER);

    ulong found;
    if (get_mapping2(__kernel_pdir, reinterpret_cast<ulong>(vaddr), &found))
        return trace.status(AE_ERROR);
    *paddr = found;
    return trace.status(AE_OK);
}

static bool is_accessible(page_range pages, bool (*test)(page_directory *, ulong))
{
    if (pages.start < BASE_VA || pages.end() > ADDRESS_LIMIT)
        return false;
    return pages.end() <= LINEAR_MAPPING_END || pages.all(test);
}

static bool holds_image(const mem_region &r)
{
    return r.extra & (MEM_REGION_EXTRA_KERNEL | MEM_REGION_EXTRA_RAMDISK);
}

static bool belongs_to_kernel(const mem_region &r)
{
    return r.type == MULTIBOOT_MEMORY_AVAILABLE || holds_image(r);
}

static bool touches_region(u64 paddr, size_t length, bool (*wanted)(const mem_region &))
{
    for (const mem_region &r : all_mem_regions())
        if (wanted(r) && paddr < r.end() && r.addr < paddr + length)
            return true;
    return false;
}

bool AcpiOsReadable(const void *vaddr, size_t length)
{
    osl_trace trace{MODULE};
    return trace.value(is_accessible({reinterpret_cast<ulong>(vaddr), length}, is_mapped));
}

bool AcpiOsWritable(const void *vaddr, size_t length)
{
    osl_trace trace{MODULE};

    const auto address = reinterpret_cast<ulong>(vaddr);
    if (!is_accessible({address, length}, is_rw_mapped))
        return trace.value(false);
    return trace.value(address >= LINEAR_MAPPING_END ||
                       !touches_region(va_to_pa(vaddr), length, holds_image));
}

// A device register wants one access of exactly its width, at whatever alignment it was given.
template <typename T>
static void access(void *vaddr, u64 *value, bool write)
{
    struct [[gnu::packed]] unaligned {
        T word;
    };

    auto *p = static_cast<volatile unaligned *>(vaddr);
    if (write)
        p->word = T(*value);
    else
        *value = p->word;
}

static acpi_status access_physical(u64 paddr, u64 *value, u32 width, bool write)
{
    const auto access_of_width = width == 8    ? access<u8>
                                 : width == 16 ? access<u16>
                                 : width == 32 ? access<u32>
                                 : width == 64 ? access<u64>
                                               : nullptr;
    if (!access_of_width)
        return AE_BAD_PARAMETER;

    // The firmware gave that memory away; a region over it can only be a mistake.
    if (write && touches_region(paddr, width / 8, belongs_to_kernel))
        return AE_ACCESS;

    void *vaddr = AcpiOsMapMemory(paddr, width / 8);
    if (!vaddr)
        return AE_NOT_EXIST;

    access_of_width(vaddr, value, write);
    AcpiOsUnmapMemory(vaddr, width / 8);
    return AE_OK;
}

acpi_status AcpiOsReadMemory(u64 paddr, u64 *value, u32 width)
{
    osl_trace trace{MODULE};
    return trace.status(access_physical(paddr, value, width, false));
}

acpi_status AcpiOsWriteMemory(u64 paddr, u64 value, u32 width)
{
    osl_trace trace{MODULE};
    return trace.status(access_physical(paddr, &value, width, true));
}

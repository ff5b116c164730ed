// UEFI runtime services. The firmware's code and data stay where they are in physical memory, and
// are told, once, the addresses that they have in the kernel's linear map.

#include <zomek/common/assert.h>
#include <zomek/common/datetime.h>
#include <zomek/common/string.h>
#include <zomek/kernel/arch/fpu.h>
#include <zomek/kernel/hw_timer.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/multiboot.h>
#include <zomek/kernel/paging.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/system_mmap.h>
#include <zomek/kernel/uefi.h>

using efi_status = ulong; // 0 is success

constexpr u32 EFI_RUNTIME_SERVICES_CODE = 5;
constexpr u32 EFI_RUNTIME_SERVICES_DATA = 6;
constexpr u64 EFI_MEMORY_RUNTIME = 1ull << 63;
constexpr u32 EFI_MEMORY_DESCRIPTOR_VERSION = 1;

// The types by which the loader reports them.
constexpr u32 REGION_RUNTIME_CODE = MULTIBOOT_MEMORY_ACPI_RECLAIMABLE;
constexpr u32 REGION_RUNTIME_DATA = MULTIBOOT_MEMORY_NVS;

struct efi_memory_descriptor {
    u32 type;
    u32 padding;
    u64 physical_start;
    u64 virtual_start;
    u64 number_of_pages;
    u64 attribute;
};

struct efi_time {
    u16 year;
    u8 month, day, hour, minute, second;
    u8 ignored[9]; // nanoseconds, time zone and daylight saving
};

struct efi_runtime_services {
    u8 header[24];
    efi_status (*get_time)(efi_time *time, void *capabilities);
    void *other_time_services[3];
    efi_status (*set_virtual_address_map)(ulong map_size, ulong descriptor_size, u32 version,
                                          efi_memory_descriptor *map);
};

static_assert(sizeof(efi_memory_descriptor) == 40 && sizeof(efi_time) == 16);
static_assert(offsetof(efi_runtime_services, set_virtual_address_map) == 40);

u32 uefi_rt_addr;

void uefi_set_rt_pointer(u32 paddr)
{
    ASSERT(!uefi_rt_addr);
    uefi_rt_addr = paddr;
}

// The firmware expects a usable FPU and is not reentrant; an FPU section sees to both.
template <typename Service, typename... Args>
static efi_status call_firmware(Service service, Args... args)
{
    fpu_guard fpu;
    return service(args...);
}

static efi_status get_time(efi_time *time)
{
    return call_firmware(pa_to_va<efi_runtime_services>(uefi_rt_addr)->get_time, time, nullptr);
}

static datetime hw_read_clock_uefi()
{
    efi_time t;
    if (efi_status status = get_time(&t))
        panic("UEFI: GetTime() failed with: %lu", status);

    return {
        .sec = t.second,
        .min = t.minute,
        .hour = t.hour,
        .day = t.day,
        .month = t.month,
        .year = t.year,
    };
}

static bool is_runtime(const mem_region &r)
{
    return r.type == REGION_RUNTIME_CODE || r.type == REGION_RUNTIME_DATA;
}

static efi_memory_descriptor describe(const mem_region &r)
{
    return {
        .type =
            r.type == REGION_RUNTIME_CODE ? EFI_RUNTIME_SERVICES_CODE : EFI_RUNTIME_SERVICES_DATA,
        .physical_start = r.addr,
        .virtual_start = r.addr + BASE_VA,
        .number_of_pages = r.len / PAGE_SIZE,
        .attribute = EFI_MEMORY_RUNTIME,
    };
}

// The call itself still runs at physical addresses, and relocates the firmware's own code. So for
// its duration every region is also mapped one to one, and writable.
static void set_virtual_address_map(size_t region_count)
{
    auto *descriptors = kalloc_array<efi_memory_descriptor>(region_count);
    if (!descriptors)
        panic("Failed to allocate the UEFI virtual map");

    efi_memory_descriptor *next = descriptors;
    for (const mem_region &r : all_mem_regions()) {
        if (!is_runtime(r))
            continue;

        const size_t pages = r.len / PAGE_SIZE;
        if (map_pages(__kernel_pdir, r.addr, r.addr, pages, PAGING_FL_RW) != pages)
            panic("Unable to map regions in the virtual space");
        *next++ = describe(r);
    }

    const size_t size = region_count * sizeof(*descriptors);
    const auto *table = reinterpret_cast<const efi_runtime_services *>(uefi_rt_addr);

    if (call_firmware(table->set_virtual_address_map, size, sizeof(*descriptors),
                      EFI_MEMORY_DESCRIPTOR_VERSION, descriptors))
        panic("Failed to set the UEFI virtual map");

    // Firmware that kept a pointer to the map should fail now, not some day.
    memset(descriptors, 0xAA, size);
    kfree_array(descriptors, region_count);

    for (const mem_region &r : all_mem_regions())
        if (is_runtime(r))
            unmap_pages(__kernel_pdir, r.addr, r.len / PAGE_SIZE, false);

    // Every process copies this directory, and must not inherit the empty tables.
    pdir_clear_user_space(__kernel_pdir);
}

void setup_uefi_runtime_services()
{
    if (!uefi_rt_addr)
        return;

    size_t region_count = 0;
    bool reachable = uefi_rt_addr < LINEAR_MAPPING_SIZE;

    for (const mem_region &r : all_mem_regions()) {
        if (is_runtime(r)) {
            region_count++;
            reachable &= r.end() <= LINEAR_MAPPING_SIZE;
        }
    }

    if (!region_count || !reachable) {
        printk("WARNING: UEFI runtime services are outside the linear map: using the CMOS clock\n");
        return;
    }

    set_virtual_address_map(region_count);

    efi_time scratch;
    if (get_time(&scratch))
        panic("Failed to setup UEFI runtime services");

    hw_read_clock = hw_read_clock_uefi;
}

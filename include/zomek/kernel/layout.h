// The virtual address space.
//
//   0x00000000  the program image, then its brk heap
//   0x40000000  the mmap area, up to 1 GB
//   0xBFFF0000  the user stack
//   0xC0000000  the linear map: physical memory below 896 MB, the kernel image included
//   0xF8000000  high virtual memory: the trampoline page, kernel stacks, device windows
//
// Everything from 0xC0000000 up is the same in every process.

#pragma once

#include <zomek/common/arith.h>
#include <zomek/common/types.h>

constexpr u32 PAGE_SHIFT = 12;
constexpr ulong PAGE_SIZE = 1ul << PAGE_SHIFT;

constexpr ulong BASE_VA = 0xC0000000;
constexpr ulong KERNEL_PADDR = 1 * MB;
constexpr ulong KERNEL_VADDR = BASE_VA + KERNEL_PADDR;

constexpr ulong LINEAR_MAPPING_SIZE = 896 * MB;
constexpr ulong LINEAR_MAPPING_END = BASE_VA + LINEAR_MAPPING_SIZE;
constexpr ulong HI_VMEM_SIZE = 128 * MB;
constexpr ulong USER_VDSO_VADDR = LINEAR_MAPPING_END;
constexpr ulong FAILSAFE_FB_VADDR = 0xFC000000; // the framebuffer's window in an early panic

constexpr ulong USER_MMAP_BEGIN = 0x40000000; // the break stays below it
constexpr ulong USER_MMAP_MIN_SIZE = 16 * MB;
constexpr ulong USER_MMAP_MAX_SIZE = 1024 * MB;

constexpr size_t KERNEL_STACK_PAGES = 4;
constexpr size_t KERNEL_STACK_SIZE = KERNEL_STACK_PAGES * PAGE_SIZE;

constexpr size_t USER_STACK_PAGES = 16;
constexpr ulong USER_STACK_BOTTOM = BASE_VA - USER_STACK_PAGES * PAGE_SIZE;

constexpr bool is_page_aligned(ulong value)
{
    return is_aligned(value, PAGE_SIZE);
}

constexpr ulong page_round_down(ulong value)
{
    return align_down(value, PAGE_SIZE);
}

// Wraps to 0 within the last page of the address space.
constexpr ulong page_round_up(ulong value)
{
    return align_up(value, PAGE_SIZE);
}

// How many pages `size` bytes need.
constexpr size_t pages_for(size_t size)
{
    return div_round_up(size, PAGE_SIZE);
}

// Between the linear map, where the kernel image and all kmalloc() memory lie, and physical memory.
template <typename T = void>
inline T *pa_to_va(ulong paddr)
{
    return reinterpret_cast<T *>(paddr + BASE_VA);
}

inline ulong va_to_pa(const void *vaddr)
{
    return reinterpret_cast<ulong>(vaddr) - BASE_VA;
}

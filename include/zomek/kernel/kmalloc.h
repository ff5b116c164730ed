// The kernel's memory allocator. It never sleeps, and interrupt handlers may call it.
//
// A block is a power of two, aligned to its own size (up to 64 KB), and has no header. It is freed
// with the size that was asked for, or with 0 to have the size looked up. Asking for 0 bytes,
// freeing with a wrong size and freeing twice are fatal: check sizes that come from outside.

#pragma once

#include <zomek/common/arith.h>
#include <zomek/common/types.h>

constexpr size_t KMALLOC_MIN_HEAP_SIZE = 64 * KB;
constexpr size_t KMALLOC_MAX_ALIGN = 64 * KB;

// The low bits of an allocation's flags may hold a power of two: the block is then handed out as
// sub-blocks of that size, each of which can be freed alone.
constexpr u32 KMALLOC_FL_SUB_BLOCK_MIN_SIZE_MASK = (1u << 27) - 1;
constexpr u32 KMALLOC_FL_DMA = 1u << 29;             // from below 16 MB; at least 2 KB
constexpr u32 KMALLOC_FL_NO_ACTUAL_ALLOC = 1u << 30; // addresses only, with no memory behind them
constexpr u32 KMALLOC_FL_MULTI_STEP = 1u << 31;      // the exact size, as a chain of blocks

constexpr u32 KFREE_FL_ALLOW_SPLIT = 1u << 29;    // the range is made of sub-blocks
constexpr u32 KFREE_FL_NO_ACTUAL_FREE = 1u << 30; // leave the memory behind the addresses alone
constexpr u32 KFREE_FL_MULTI_STEP = 1u << 31;

// A static 128 KB heap, which serves until the memory map is known.
void early_init_kmalloc();

// Builds the linear map and lays the heaps over all available memory in it.
void init_kmalloc();

bool is_kmalloc_initialized();

// The bytes that were free when init_kmalloc() finished.
size_t kmalloc_get_max_tot_heap_free();

// *size is the size wanted on the way in, and the size reserved or freed on the way out.
[[nodiscard]] void *general_kmalloc(size_t *size, u32 flags);
void general_kfree(void *ptr, size_t *size, u32 flags);

[[nodiscard]] inline void *kmalloc(size_t size)
{
    return general_kmalloc(&size, 0);
}

[[nodiscard]] void *kzmalloc(size_t size);

// Freeing a null pointer does nothing.
inline void kfree2(void *ptr, size_t size)
{
    general_kfree(ptr, &size, 0);
}

inline void kfree(void *ptr)
{
    kfree2(ptr, 0);
}

// `align` is a power of two, no larger than `size` or KMALLOC_MAX_ALIGN.
[[nodiscard]] void *aligned_kmalloc(size_t size, size_t align);

inline void aligned_kfree2(void *ptr, size_t size)
{
    kfree2(ptr, size);
}

// For large buffers: when no heap has such a block, scattered pages in high virtual memory.
[[nodiscard]] void *vmalloc(size_t size);
void vfree2(void *ptr, size_t size);

// The same with the size taken from a type. No constructor or destructor runs.

template <typename T>
[[nodiscard]] T *kalloc_obj()
{
    return static_cast<T *>(kmalloc(sizeof(T)));
}

template <typename T>
[[nodiscard]] T *kzalloc_obj()
{
    return static_cast<T *>(kzmalloc(sizeof(T)));
}

template <typename T>
void kfree_obj(T *obj)
{
    kfree2(obj, sizeof(T));
}

// `count` is not 0. Null also when the array's size would overflow.
template <typename T>
[[nodiscard]] T *kalloc_array(size_t count)
{
    size_t size;
    return mul_overflows(count, sizeof(T), &size) ? nullptr : static_cast<T *>(kmalloc(size));
}

template <typename T>
[[nodiscard]] T *kzalloc_array(size_t count)
{
    size_t size;
    return mul_overflows(count, sizeof(T), &size) ? nullptr : static_cast<T *>(kzmalloc(size));
}

template <typename T>
void kfree_array(T *array, size_t count)
{
    kfree2(array, count * sizeof(T));
}

// The main heaps. Their table changes only during start-up.

#include "heap_set.h"

#include <zomek/kernel/layout.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/sort.h>
#include <zomek/kernel/system_mmap.h>

constexpr size_t MAX_HEAP_SIZE = 512 * MB;

// Largest first. Searches run from the end, so that the large heaps stay in one piece longest.
static kmalloc_heap *heaps[KMALLOC_HEAPS_COUNT];
static int used_heaps;

static kmalloc_heap first_heap_struct;
// Static, so that kmalloc() works before any RAM is mapped. The records of the other heaps can
// then be allocated from it.
alignas(KMALLOC_MAX_ALIGN) static u8 first_heap[128 * KB];

static bool kmalloc_initialized;
static size_t max_tot_heap_mem_free;

static void add_heap(kmalloc_heap *h, void *start, size_t size)
{
    // Making the heap allocates its first block, and per_heap_kmalloc() asserts that preemption is
    // disabled.
    preempt_guard no_preempt;
    create_self_hosted_heap(h, start, size, MAIN_HEAP_MBS);
    heaps[used_heaps++] = h;
}

void early_init_kmalloc()
{
    ASSERT(!kmalloc_initialized);
    add_heap(&first_heap_struct, first_heap, sizeof(first_heap));
    kmalloc_initialized = true;
}

static void fill_range_with_heaps(ulong begin, ulong end, int region, bool dma)
{
    ulong vaddr = align_up<ulong>(begin, KMALLOC_MAX_ALIGN);

    while (vaddr + KMALLOC_MIN_HEAP_SIZE <= end) {
        void *start = reinterpret_cast<void *>(vaddr);
        // The largest power of two that fits, up to the limit: 768 MB becomes heaps of 512 MB and
        // 256 MB. A tail below KMALLOC_MIN_HEAP_SIZE is left unused.
        const size_t size = min<size_t>(std::bit_floor(end - vaddr), MAX_HEAP_SIZE);

        // Checked here because add_heap() does not look at the table's size. The rest of the range
        // gets no heap.
        if (used_heaps == KMALLOC_HEAPS_COUNT) {
            printk("kmalloc: no heap slot for heap at %p, size: %zu KB\n", start, size / KB);
            return;
        }

        // Asking for more than the record needs keeps it from pinning a small heap for ever.
        static_assert(kmalloc_get_heap_struct_size() <= MAIN_HEAP_MBS);
        auto *h = static_cast<kmalloc_heap *>(kmalloc(MAIN_HEAP_MBS));
        if (!h)
            panic("Unable to alloc memory for struct struct kmalloc_heap");

        add_heap(h, start, size);
        // Set after add_heap(), which overwrites the whole record and would reset both fields.
        h->region = region;
        h->dma = dma;
        vaddr += size;
    }
}

void init_kmalloc()
{
    ASSERT(kmalloc_initialized);
    ASSERT(used_heaps == 1);

    first_heap_struct.region = system_mmap_get_region_of(va_to_pa(first_heap));

    for (int i = 0; i < mem_regions_count; i++) {
        const mem_region &r = mem_regions[i];
        const bool dma = r.extra == MEM_REGION_EXTRA_DMA;

        ulong vbegin, vend;
        if (!linear_map_mem_region(&r, &vbegin, &vend))
            break;
        if (r.type == MULTIBOOT_MEMORY_AVAILABLE && (r.extra == 0 || dma))
            fill_range_with_heaps(vbegin, vend, i, dma);
    }
    finish_linear_map();

    // The key grows as the heap shrinks: 0 for 512 MB, which goes first. It cannot wrap, since no
    // heap is larger than MAX_HEAP_SIZE.
    sort_by(heaps, used_heaps, [](const kmalloc_heap *h) { return MAX_HEAP_SIZE - h->size; });

    // Summed once, when the node arrays and the heap records are already allocated. Later
    // allocations do not change it.
    for (int i = 0; i < used_heaps; i++)
        max_tot_heap_mem_free += heap_free_bytes(heaps[i]);
}

static void *alloc_from_heaps(bool dma, size_t *size, u32 flags)
{
    for (int i = used_heaps - 1; i >= 0; i--) {
        kmalloc_heap *h = heaps[i];
        // A quick way past heaps that cannot serve the request. One that passes may still fail, if
        // its free space is in pieces or it is in use, and then the next is tried. A failed try
        // leaves *size as it was.
        if (heap_free_bytes(h) < *size || h->dma != dma)
            continue;
        if (void *ptr = per_heap_kmalloc(h, size, flags))
            return ptr;
    }
    return nullptr;
}

void *main_heaps_kmalloc(size_t *size, u32 flags)
{
    // Memory for DMA is scarce: others get it only when there is nothing else.
    void *ptr = flags & KMALLOC_FL_DMA ? nullptr : alloc_from_heaps(false, size, flags);
    // A DMA request has skipped the first search, so it gets memory from a DMA heap or none.
    return ptr ? ptr : alloc_from_heaps(true, size, flags);
}

bool main_heaps_kfree(void *ptr, size_t *size, u32 flags)
{
    // The size plays no part in finding the heap; the address alone decides.
    for (int i = used_heaps - 1; i >= 0; i--) {
        if (heap_holds(heaps[i], ptr)) {
            per_heap_kfree(heaps[i], ptr, size, flags);
            return true;
        }
    }
    return false;
}

bool is_kmalloc_initialized()
{
    return kmalloc_initialized;
}

size_t kmalloc_get_max_tot_heap_free()
{
    return max_tot_heap_mem_free;
}

bool debug_kmalloc_get_heap_info(int index, debug_kmalloc_heap_info *info)
{
    // Indexes have no gaps, so a reader can count up from 0 until this returns false.
    if (index < 0 || index >= used_heaps)
        return false;

    const kmalloc_heap *h = heaps[index];
    *info = {
        .vaddr = h->vaddr,
        .size = h->size,
        .mem_allocated = h->mem_allocated,
        .min_block_size = h->min_block_size,
        .alloc_block_size = h->alloc_block_size,
        .region = h->region,
    };
    return true;
}

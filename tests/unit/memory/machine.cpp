/*
 * Supplies the kernel functions that the allocator calls, with one global `machine` that they
 * update and the tests inspect. Before the first test, the environment lays DMA memory and then
 * RAM over a single host buffer and starts kmalloc on it. Region addresses are offsets into that
 * buffer until linear_map_mem_region() adds its start. Jobs wait until run_jobs() is called, and
 * high virtual memory is a set of page addresses with a byte count.
 */
#include "machine.h"

#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/kmalloc_debug.h>
#include <zomek/kernel/paging.h>
#include <zomek/kernel/system_mmap.h>
#include <zomek/kernel/worker_thread.h>

#include <gtest/gtest.h>

fake_machine machine;
page_directory *__kernel_pdir;

static u8 *memory;

class booted_machine : public testing::Environment {
    void SetUp() override
    {
        memory = static_cast<u8 *>(aligned_alloc(KMALLOC_MAX_ALIGN, DMA_SIZE + RAM_SIZE));
        append_mem_region({0, DMA_SIZE, MULTIBOOT_MEMORY_AVAILABLE, MEM_REGION_EXTRA_DMA});
        append_mem_region({DMA_SIZE, RAM_SIZE, MULTIBOOT_MEMORY_AVAILABLE, 0});

        // Neither of these may get a heap; there is no memory behind them.
        append_mem_region({64 * MB, MB, MULTIBOOT_MEMORY_RESERVED, 0});
        append_mem_region({65 * MB, MB, MULTIBOOT_MEMORY_AVAILABLE, MEM_REGION_EXTRA_RAMDISK});

        early_init_kmalloc();
        init_kmalloc();

        // From here on there is always one small heap, so tests can compare before and after.
        kfree(kmalloc(1));
    }
};

// Registered during static initialisation, before main() runs; the test library takes ownership of
// the object.
static auto *const environment = testing::AddGlobalTestEnvironment(new booted_machine);

bool linear_map_mem_region(const mem_region *r, ulong *vbegin, ulong *vend)
{
    *vbegin = reinterpret_cast<ulong>(memory) + r->addr;
    *vend = *vbegin + r->len;
    return true;
}

void finish_linear_map() {}

bool is_dma_memory(const void *ptr)
{
    return ptr >= memory && ptr < memory + DMA_SIZE;
}

size_t allocated_bytes()
{
    size_t total = 0;
    debug_kmalloc_heap_info info;
    for (int i = 0; debug_kmalloc_get_heap_info(i, &info); i++)
        total += info.mem_allocated;
    return total;
}

memory_hog::memory_hog()
{
    // Each size is taken until it fails before going on to half of it, so the smaller blocks fill
    // the gaps that the larger ones left.
    for (size_t size = 32 * MB; size >= 32; size /= 2)
        while (void *block = kmalloc(size))
            blocks.push_back(block);
}

memory_hog::~memory_hog()
{
    for (void *block : blocks)
        kfree(block);
}

bool wth_enqueue_anywhere(int, wth_func func, void *arg)
{
    if (!machine.worker_queue_full)
        machine.jobs.push_back([=] { func(arg); });
    return !machine.worker_queue_full;
}

void fake_machine::run_jobs()
{
    // The queue is emptied before the first job runs. A job that defers itself again lands in the
    // new queue and waits for the next call instead of running forever.
    for (const auto &job : std::exchange(jobs, {}))
        job();
}

ulong hi_vmem_reserve(size_t size)
{
    machine.hi_vmem_reserved += size;
    return LINEAR_MAPPING_END;
}

void hi_vmem_release(ulong, size_t size)
{
    machine.hi_vmem_reserved -= size;
}

int map_page(page_directory *, ulong vaddr, ulong, u32)
{
    if (machine.hi_vmem_pages.size() == machine.hi_vmem_page_limit)
        return -ENOMEM;
    return machine.hi_vmem_pages.insert(vaddr).second ? 0 : -EADDRINUSE;
}

size_t unmap_pages(page_directory *, ulong vaddr, size_t page_count, bool free_pageframes)
{
    EXPECT_TRUE(free_pageframes);
    for (size_t i = 0; i < page_count; i++)
        EXPECT_TRUE(machine.hi_vmem_pages.erase(vaddr + i * PAGE_SIZE));
    return page_count;
}

// The machine that the allocator runs on in these tests: 61 MB of RAM and 256 KB for DMA, a worker
// thread that runs when told to, and high virtual memory that only keeps count of its pages.

#pragma once

#include <zomek/common/types.h>

#include <functional>
#include <set>
#include <vector>

constexpr size_t RAM_SIZE = 61 * MB;
constexpr size_t DMA_SIZE = 256 * KB;

struct fake_machine {
    std::vector<std::function<void()>> jobs;
    bool worker_queue_full = false;

    size_t hi_vmem_reserved = 0;
    std::set<ulong> hi_vmem_pages;
    size_t hi_vmem_page_limit = SIZE_MAX;

    void run_jobs();
};

extern fake_machine machine;

bool is_dma_memory(const void *ptr);

// In the main heaps, which hold the small ones.
size_t allocated_bytes();

// Holds every block that kmalloc() can give.
class memory_hog {
public:
    memory_hog();
    ~memory_hog();

    std::vector<void *> blocks;
};

// Frees that must wait because an interrupt handler found their heap in use.

#pragma once

#include <zomek/kernel/kmalloc_heap.h>

// Has a worker thread call per_heap_kfree(). If that cannot be arranged the block leaks, loudly.
void defer_kfree(kmalloc_heap *h, void *ptr, size_t size, u32 flags);

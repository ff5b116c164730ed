// The table of memory regions, and how it is put in order.

#pragma once

#include <zomek/kernel/system_mmap.h>

// Regions that start together keep their order.
void sort_mem_regions();

// Leaves the table sorted, page-aligned and without overlaps or empty regions.
void fix_mem_regions();

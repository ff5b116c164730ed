// The addresses of a process's mmap area, handed out by a heap of its own.
//
// For anonymous memory the heap also maps and unmaps the pages, in the current directory. A file's
// pages are the file's business. Callers have preemption disabled.

#pragma once

#include <zomek/kernel/process_mm.h>

enum class mmap_pages {
    anonymous,
    left_alone,
};

inline mmap_pages pages_of(const fs_handle *h)
{
    return h ? mmap_pages::left_alone : mmap_pages::anonymous;
}

// Grows the area if it has to. 0 when there is no room or no memory.
[[nodiscard]] ulong reserve_mmap_range(mappings_info *mi, size_t len, mmap_pages pages);

// Any page-aligned part of what was reserved.
void release_mmap_range(mappings_info *mi, ulong vaddr, size_t len, mmap_pages pages);

// Has the mapped file, if there is one, unmap a part of the mapping.
void unmap_file_pages(user_mapping *um, ulong vaddr, size_t len);

// A copy with no mapping records, or null.
[[nodiscard]] mappings_info *copy_mmap_area(const mappings_info *mi);
void destroy_mmap_area(mappings_info *mi);

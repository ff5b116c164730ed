// The parts of a process's address space that change while it runs: the brk heap and the mmap area.
//
// Mapping records are guarded by disabling preemption, which the functions here do for themselves.

#pragma once

#include <zomek/common/list.h>
#include <zomek/kernel/layout.h>

struct fs_handle;
struct kmalloc_heap;
struct process;

enum : int {
    PROT_READ = 0x1,
    PROT_WRITE = 0x2,
    PROT_EXEC = 0x4,
};

enum : int {
    MAP_SHARED = 0x01,
    MAP_PRIVATE = 0x02,
    MAP_FIXED = 0x10,
    MAP_ANONYMOUS = 0x20,
};

// Mappings never overlap. Addresses, lengths and offsets are page-aligned, and off + len fits.
struct user_mapping {
    list_node node;       // in mappings_info::mappings
    list_node inode_node; // in the file's list, if its mmap operation keeps one; else self-linked
    process *pi;
    fs_handle *h; // null for anonymous memory
    size_t len;
    size_t off; // in the file
    ulong vaddr;
    int prot;
};

// Made by a process's first mmap. A vfork child uses its parent's.
struct mappings_info {
    kmalloc_heap *mmap_heap; // hands out the addresses of the mmap area
    size_t mmap_heap_size;
    list mappings;
    size_t mapping_count; // of the records in `mappings`, which may not pass a limit
};

long sys_brk(ulong new_brk);
long sys_mmap_pgoff(ulong addr, size_t len, int prot, int flags, int fd, size_t pgoff);
int sys_munmap(ulong addr, size_t len);

[[nodiscard]] int create_process_mmap_heap(process *pi);

// The copy for fork, or null. Its file mappings still name the parent's handles.
[[nodiscard]] mappings_info *duplicate_mappings_info(process *new_pi, const mappings_info *mi);

// Once a forked child has its copies of the descriptors, moves its file mappings over to them.
void rebind_file_mappings(process *child, const process *parent);

// Frees `mi`, if not null, with any records still in it. Touches no page and calls no file.
void free_mappings_info(mappings_info *mi);

// The record alone: no address is reserved or released. Null when out of memory, or when the
// process already has as many records as one may.
user_mapping *process_add_user_mapping(process *pi, fs_handle *h, ulong vaddr, size_t len,
                                       size_t off, int prot);
void process_remove_user_mapping(mappings_info *mi, user_mapping *um);

// Records new anonymous memory, in the record of a neighbour of the same protection where one
// touches it. False as for process_add_user_mapping().
[[nodiscard]] bool process_add_anonymous_mapping(process *pi, ulong vaddr, size_t len, int prot);

// The current process's mapping that holds the address, or null.
user_mapping *process_get_user_mapping(ulong vaddr);

// Removes a mapping and releases its addresses. A file's pages are unmapped; anonymous pages are
// left for pdir_destroy(), which comes next.
void full_remove_user_mapping(process *pi, user_mapping *um);

// Each does nothing for a process without mappings. File mappings go before anonymous ones. Only
// pi's own handles count, so a vfork child leaves its parent's mappings alone.
void remove_all_mappings_of_handle(process *pi, fs_handle *h);
void remove_all_file_mappings(process *pi);
void remove_all_user_zero_mem_mappings(process *pi);

// The munmap operation of a file that owns the frames it maps.
int generic_fs_munmap(user_mapping *um, ulong vaddr, size_t len);

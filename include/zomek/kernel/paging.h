// Address spaces: mapping pages, sharing them copy-on-write, and high virtual memory.
//
// Every page frame of RAM has a count of the entries that map it and the owners that retain it.
// Frames above RAM are not counted and never freed. The functions here keep the counts, disable
// preemption for themselves and flush whatever translations they make stale.

#pragma once

#include <zomek/kernel/layout.h>

struct page_directory;
struct regs_t;

enum : u32 {
    PAGING_FL_RW = 1 << 0,
    PAGING_FL_US = 1 << 1,                // user programs may use it
    PAGING_FL_BIG_PAGES_ALLOWED = 1 << 2, // map_pages() may use 4 MB pages
    PAGING_FL_SHARED = 1 << 3,            // the frame has another owner: fork does not copy it
    PAGING_FL_DO_ALLOC = 1 << 4,          // map_page() allocates the frame; paddr must be 0
    PAGING_FL_ZERO_PG = 1 << 5,           // and fills it with zeros
};

extern page_directory *__kernel_pdir;

// The directory that the boot entry fills and start-up runs on until the linear map is built.
extern "C" u8 page_size_buf[PAGE_SIZE];

// What all untouched anonymous memory is mapped to. Never written, never freed.
extern u8 zero_page[PAGE_SIZE];

void early_init_paging();
void init_paging();

page_directory *get_curr_pdir();
void set_curr_pdir(page_directory *pdir); // flushes every translation of user space

// A copy for fork, or null. Writable private pages become copy-on-write in both directories, so if
// `pdir` is current the caller reloads it. A copy of __kernel_pdir is an empty address space.
[[nodiscard]] page_directory *pdir_clone(page_directory *pdir);

// Frees the user half's page tables and every private frame that nobody else maps.
void pdir_clear_user_space(page_directory *pdir);

// The same, and the directory itself, which must not be the current one.
void pdir_destroy(page_directory *pdir);

// How many pages pdir_clear_user_space() would give back now, tables included. Preemption must be
// disabled.
size_t pdir_private_pages(page_directory *pdir);

// Addresses are page-aligned. One page gives 0, -ENOMEM or -EADDRINUSE; a range gives the number
// of pages mapped before the first failure, which the caller undoes. The zero page is always
// mapped read-only; PAGING_FL_RW makes it copy-on-write.
[[nodiscard]] int map_page(page_directory *pdir, ulong vaddr, ulong paddr, u32 pg_flags);
[[nodiscard]] size_t map_pages(page_directory *pdir, ulong vaddr, ulong paddr, size_t page_count,
                               u32 pg_flags);
[[nodiscard]] int map_zero_page(page_directory *pdir, ulong vaddr, u32 pg_flags);
[[nodiscard]] size_t map_zero_pages(page_directory *pdir, ulong vaddr, size_t page_count,
                                    u32 pg_flags);

// With `free_pageframes`, a frame that loses its last reference goes back to the heap. A page that
// is not mapped is fatal, except to the permissive forms, which give -EINVAL or do not count it.
void unmap_page(page_directory *pdir, ulong vaddr, bool free_pageframe);
int unmap_page_permissive(page_directory *pdir, ulong vaddr, bool free_pageframe);
size_t unmap_pages(page_directory *pdir, ulong vaddr, size_t page_count, bool free_pageframes);
size_t unmap_pages_permissive(page_directory *pdir, ulong vaddr, size_t page_count,
                              bool free_pageframes);

bool is_mapped(page_directory *pdir, ulong vaddr);
bool is_rw_mapped(page_directory *pdir, ulong vaddr);
bool is_any_page_mapped(page_directory *pdir, ulong vaddr, size_t page_count);

// The physical address of a byte. The first needs a mapped address outside the linear map; the
// second takes any and gives 0 or -EFAULT.
ulong get_mapping(page_directory *pdir, ulong vaddr);
[[nodiscard]] int get_mapping2(page_directory *pdir, ulong vaddr, ulong *paddr);

// For pages that are mapped already; set_page_rw() only for those of 4 KB.
void set_page_rw(page_directory *pdir, ulong vaddr, bool rw);
void set_pages_pat_wc(page_directory *pdir, ulong vaddr, size_t size);

// How the owner of kernel memory keeps it while user programs map it. Releasing never frees.
void retain_pageframes_mapped_at(page_directory *pdir, const void *vaddr, size_t len);
void release_pageframes_mapped_at(page_directory *pdir, const void *vaddr, size_t len);

// Copies through any directory, ignoring protection and copy-on-write. Gives `len` or -EFAULT.
[[nodiscard]] int virtual_read(page_directory *pdir, ulong vaddr, void *buf, size_t len);
[[nodiscard]] int virtual_write(page_directory *pdir, ulong vaddr, const void *buf, size_t len);

// Addresses with nothing behind them, in powers of two from 16 KB; 0 when there are none. What is
// mapped there in __kernel_pdir appears in every address space at once.
[[nodiscard]] ulong hi_vmem_reserve(size_t size);
void hi_vmem_release(ulong vaddr, size_t size);
bool hi_vmem_avail();

// Maps a framebuffer, write-combining if the processor allows, and returns its address. `vaddr` 0
// chooses one in high virtual memory. A user mapping that fails gives 0; a kernel one panics.
ulong map_framebuffer(page_directory *pdir, ulong paddr, ulong vaddr, size_t size, bool user_mmap);

// Every page fault is first offered to handle_potential_cow(), which is true when it dealt with it.
bool handle_potential_cow(regs_t *r);
void handle_page_fault(regs_t *r);

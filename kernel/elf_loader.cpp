// Loading a static i386 executable into a new address space.
//
// Every number in the file is a stranger's. The new directory is never the current one, so pages
// are filled through the linear map and a segment can be given its final protection at once.

#include <zomek/kernel/elf_loader.h>

#include <zomek/common/scope_exit.h>
#include <zomek/common/string.h>
#include <zomek/kernel/elf.h>
#include <zomek/kernel/fs/flock.h>
#include <zomek/kernel/fs/vfs.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/paging.h>
#include <zomek/kernel/process_mm.h>

#include <span>

constexpr ulong INITIAL_USER_SP = BASE_VA - 16;
constexpr u32 FRESH_USER_PAGE = PAGING_FL_US | PAGING_FL_DO_ALLOC | PAGING_FL_ZERO_PG;

using program_headers = std::span<const Elf32_Phdr>;

struct executable {
    fs_handle *h;
    u64 size;
};

static bool occupies_memory(const Elf32_Phdr &ph)
{
    return ph.p_type == PT_LOAD && ph.p_memsz;
}

static ulong segment_begin(const Elf32_Phdr &ph)
{
    return page_round_down(ph.p_vaddr);
}

static ulong segment_end(const Elf32_Phdr &ph)
{
    return page_round_up(ph.p_vaddr + ph.p_memsz);
}

static int seek_exactly(const executable &file, u32 offset)
{
    const s64 pos = vfs_seek(file.h, offset, SEEK_SET);
    if (pos < 0)
        return int(pos);
    return pos == offset ? 0 : -ENOEXEC;
}

static int read_exactly(const executable &file, void *buf, size_t len)
{
    const ssize_t got = vfs_read(file.h, buf, len);
    if (got < 0)
        return got;
    return size_t(got) == len ? 0 : -ENOEXEC;
}

static int read_file_header(const executable &file, char (&raw)[ELF_RAW_HEADER_SIZE],
                            Elf32_Ehdr *eh, elf_program_info *pinfo)
{
    if (seek_exactly(file, 0))
        return -EIO;
    if (vfs_read(file.h, raw, sizeof(raw)) < ssize_t(sizeof(*eh)))
        return -ENOEXEC;

    memcpy(eh, raw, sizeof(*eh));
    if (memcmp(eh->e_ident, ELFMAG, SELFMAG) || eh->e_type != ET_EXEC)
        return -ENOEXEC;

    pinfo->wrong_arch = eh->e_ident[EI_CLASS] != ELFCLASS32 || eh->e_machine != EM_386;
    return pinfo->wrong_arch || eh->e_ehsize < SELFMAG || !eh->e_phnum ? -ENOEXEC : 0;
}

static bool is_valid_segment(const executable &file, const Elf32_Phdr &ph)
{
    return ph.p_align == PAGE_SIZE && is_page_aligned(ph.p_offset - ph.p_vaddr) &&
           ph.p_filesz <= ph.p_memsz && u64{ph.p_vaddr} + ph.p_memsz <= USER_STACK_BOTTOM &&
           (!ph.p_filesz || u64{ph.p_offset} + ph.p_filesz <= file.size);
}

static int check_program_headers(const executable &file, program_headers headers,
                                 elf_program_info *pinfo)
{
    bool valid = true;

    for (const Elf32_Phdr &ph : headers) {
        pinfo->dyn_exec |= ph.p_type == PT_INTERP;
        valid &= ph.p_type != PT_LOAD || is_valid_segment(file, ph);
    }
    return valid && !pinfo->dyn_exec ? 0 : -ENOEXEC;
}

// True, as linkers have it, when each segment starts on a page above those of the one before.
static bool segments_keep_apart(program_headers headers)
{
    ulong end = 0;

    for (const Elf32_Phdr &ph : headers) {
        if (!occupies_memory(ph))
            continue;
        if (segment_begin(ph) < end)
            return false;
        end = segment_end(ph);
    }
    return true;
}

// Gives the program the file's own pages, if every one that the segment needs exists.
static bool try_map_segment(const executable &file, page_directory *pdir, const Elf32_Phdr &ph)
{
    if (!(file.h->special_flags & HANDLE_FL_MMAP_OK) || (ph.p_flags & PF_W) ||
        ph.p_filesz != ph.p_memsz)
        return false;

    user_mapping um{
        .h = file.h,
        .len = segment_end(ph) - segment_begin(ph),
        .off = page_round_down(ph.p_offset),
        .vaddr = segment_begin(ph),
        .prot = PROT_READ,
    };
    if (u64{um.off} + um.len > UINT32_MAX || vfs_mmap(&um, pdir, MMAP_FL_NO_REGISTER))
        return false;

    // The record is not kept, so a hole in a sparse file could never be faulted in.
    for (ulong page = um.vaddr; page < um.vaddr + um.len; page += PAGE_SIZE) {
        if (!is_mapped(pdir, page)) {
            unmap_pages_permissive(pdir, um.vaddr, um.len / PAGE_SIZE, false);
            return false;
        }
    }
    return true;
}

// A page that two segments share is writable if either of them is.
static int provide_page(page_directory *pdir, ulong page, bool writable)
{
    if (!is_mapped(pdir, page))
        return map_page(pdir, page, 0, FRESH_USER_PAGE | (writable ? u32{PAGING_FL_RW} : 0));

    if (writable)
        set_page_rw(pdir, page, true);
    return 0;
}

static int copy_segment(const executable &file, page_directory *pdir, const Elf32_Phdr &ph)
{
    if (int rc = ph.p_filesz ? seek_exactly(file, ph.p_offset) : 0)
        return rc;

    const ulong data_end = ph.p_vaddr + ph.p_filesz;

    for (ulong page = segment_begin(ph); page < segment_end(ph); page += PAGE_SIZE) {
        if (int rc = provide_page(pdir, page, ph.p_flags & PF_W))
            return rc;

        const ulong from = max<ulong>(page, ph.p_vaddr);
        const ulong to = min(page + PAGE_SIZE, data_end);
        if (from >= to)
            continue;
        if (int rc = read_exactly(file, pa_to_va(get_mapping(pdir, from)), to - from))
            return rc;
    }
    return 0;
}

static int load_segments(const executable &file, program_headers headers, elf_program_info *pinfo)
{
    // A shared page gets written to, so it must not be one of the file's.
    const bool may_map = segments_keep_apart(headers);

    for (const Elf32_Phdr &ph : headers) {
        if (!occupies_memory(ph))
            continue;

        pinfo->brk = max(pinfo->brk, segment_end(ph));
        if (may_map && try_map_segment(file, pinfo->pdir, ph))
            continue;
        if (int rc = copy_segment(file, pinfo->pdir, ph))
            return rc;
    }
    return 0;
}

// Where a segment's bytes from the file put the headers in memory, or 0: a program looks for its
// thread-locals' template there.
static ulong headers_address(program_headers headers, u32 phoff)
{
    ulong address = 0;

    for (const Elf32_Phdr &ph : headers)
        if (ph.p_type == PT_LOAD && ph.p_offset <= phoff && phoff - ph.p_offset < ph.p_filesz)
            address = ph.p_vaddr + (phoff - ph.p_offset);
    return address;
}

// Only the top page, which the arguments are about to fill, costs memory now.
static int map_user_stack(page_directory *pdir)
{
    constexpr size_t lazy_pages = USER_STACK_PAGES - 1;

    if (map_zero_pages(pdir, USER_STACK_BOTTOM, lazy_pages, PAGING_FL_RW | PAGING_FL_US) !=
        lazy_pages)
        return -ENOMEM;

    return map_page(pdir, BASE_VA - PAGE_SIZE, 0, FRESH_USER_PAGE | PAGING_FL_RW);
}

static int load_image(const executable &file, char (&raw)[ELF_RAW_HEADER_SIZE],
                      elf_program_info *pinfo)
{
    Elf32_Ehdr eh;
    if (int rc = read_file_header(file, raw, &eh, pinfo))
        return rc;

    auto *table = kalloc_array<Elf32_Phdr>(eh.e_phnum);
    if (!table)
        return -ENOMEM;
    scope_exit free_table{[&] { kfree_array(table, eh.e_phnum); }};

    const program_headers headers{table, eh.e_phnum};
    if (seek_exactly(file, eh.e_phoff) || read_exactly(file, table, headers.size_bytes()))
        return -ENOEXEC;
    if (int rc = check_program_headers(file, headers, pinfo))
        return rc;

    pinfo->pdir = pdir_clone(__kernel_pdir);
    if (!pinfo->pdir)
        return -ENOMEM;

    pinfo->entry = eh.e_entry;
    pinfo->phdr = headers_address(headers, eh.e_phoff);
    pinfo->phnum = eh.e_phnum;
    pinfo->stack = INITIAL_USER_SP;
    if (int rc = load_segments(file, headers, pinfo))
        return rc;
    return map_user_stack(pinfo->pdir);
}

static int check_executable_mode(u32 mode)
{
    if ((mode & S_IFMT) == S_IFDIR)
        return -EISDIR;
    return (mode & S_IFMT) == S_IFREG && (mode & S_IXUSR) ? 0 : -EACCES;
}

int load_elf_program(const char *path, char (&header)[ELF_RAW_HEADER_SIZE], elf_program_info *pinfo)
{
    *pinfo = {};

    fs_handle *h;
    if (int rc = vfs_open(path, &h, O_RDONLY, 0))
        return rc;
    scope_exit close_file{[&] { vfs_close(h); }};

    stat64 st{};
    if (int rc = vfs_fstat64(h, &st))
        return rc;
    if (int rc = check_executable_mode(st.st_mode))
        return rc;
    if (int rc = acquire_subsys_flock_h(h, SUBSYS_EXEC, &pinfo->lf))
        return rc == -EBADF ? -ENOEXEC : rc;

    const int rc = load_image({h, u64(st.st_size)}, header, pinfo);
    if (rc) {
        if (pinfo->pdir)
            pdir_destroy(pinfo->pdir);
        release_subsys_flock(pinfo->lf);
        pinfo->pdir = nullptr;
        pinfo->lf = nullptr;
    }
    return rc;
}

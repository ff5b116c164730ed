// From a static i386 executable to a new address space.

#pragma once

#include <zomek/common/types.h>

struct page_directory;
struct subsys_flock;

// How much of a file's beginning the loader reads, and leaves for its caller to look at.
constexpr size_t ELF_RAW_HEADER_SIZE = 128;

struct elf_program_info {
    page_directory *pdir;
    ulong entry;
    ulong stack;      // the first stack pointer
    ulong brk;        // the end of the highest segment
    ulong phdr;       // where the program headers are in the image, or 0 if no segment holds them
    ulong phnum;      // and how many
    subsys_flock *lf; // keeps writers off the file while the program runs

    // Why the result was -ENOEXEC.
    bool wrong_arch;
    bool dyn_exec;
};

// 0, with `pdir` and `lf` now the caller's, or a negated errno, with nothing left allocated.
// May sleep.
[[nodiscard]] int load_elf_program(const char *path, char (&header)[ELF_RAW_HEADER_SIZE],
                                   elf_program_info *pinfo);

// The kernel's own image, read at run time. C++ names are demangled and have no parameter list.
// Nothing here takes a lock.

#pragma once

#include <zomek/kernel/elf.h>

struct kernel_symbol {
    ulong vaddr;
    u32 size;
    const char *name;
};

// The name of the first symbol that covers the address, or null. `offset` and `size` may be null.
const char *find_sym_at_addr(ulong vaddr, long *offset, u32 *size);

// The same for a kernel that may be damaged: a fault gives null.
const char *find_sym_at_addr_safe(ulong vaddr, long *offset, u32 *size);

// 0 when there is none.
ulong find_addr_of_symbol(const char *name);

// Stops at the first result that is not 0, and returns it.
int foreach_symbol(int (*callback)(const kernel_symbol *, void *), void *arg);

// At the start of the loaded image, with the program headers after it.
const Elf32_Ehdr *kernel_elf_header();

const Elf32_Shdr *kernel_elf_get_section(const char *name);

void call_kernel_global_ctors();

// The records of a 32-bit ELF file.

#pragma once

#include <zomek/common/types.h>

constexpr char ELFMAG[] = "\177ELF";
constexpr size_t SELFMAG = 4;

constexpr size_t EI_CLASS = 4;
constexpr u8 ELFCLASS32 = 1;
constexpr u16 ET_EXEC = 2;
constexpr u16 EM_386 = 3;

struct Elf32_Ehdr {
    u8 e_ident[16];
    u16 e_type;
    u16 e_machine;
    u32 e_version;
    u32 e_entry;
    u32 e_phoff;
    u32 e_shoff;
    u32 e_flags;
    u16 e_ehsize;
    u16 e_phentsize;
    u16 e_phnum;
    u16 e_shentsize;
    u16 e_shnum;
    u16 e_shstrndx;
};

constexpr u32 PT_LOAD = 1;
constexpr u32 PT_INTERP = 3;
constexpr u32 PF_W = 1 << 1;

struct Elf32_Phdr {
    u32 p_type;
    u32 p_offset;
    u32 p_vaddr;
    u32 p_paddr;
    u32 p_filesz;
    u32 p_memsz;
    u32 p_flags;
    u32 p_align;
};

constexpr u32 SHT_SYMTAB = 2;
constexpr u32 SHT_STRTAB = 3;

struct Elf32_Shdr {
    u32 sh_name;
    u32 sh_type;
    u32 sh_flags;
    u32 sh_addr;
    u32 sh_offset;
    u32 sh_size;
    u32 sh_link;
    u32 sh_info;
    u32 sh_addralign;
    u32 sh_entsize;
};

struct Elf32_Sym {
    u32 st_name;
    u32 st_value;
    u32 st_size;
    u8 st_info;
    u8 st_other;
    u16 st_shndx;
};

static_assert(sizeof(Elf32_Ehdr) == 52 && sizeof(Elf32_Phdr) == 32);
static_assert(sizeof(Elf32_Shdr) == 40 && sizeof(Elf32_Sym) == 16);

// The kernel's own sections and symbols, which scripts/make_image.py has put in a loaded segment.

#include <zomek/common/assert.h>
#include <zomek/common/string.h>
#include <zomek/kernel/arch/fault_resumable.h>
#include <zomek/kernel/layout.h>
#include <zomek/kernel/symbols.h>

#include <span>

// Reads the kernel's own ELF headers from memory to run its constructors and to translate between
// symbols and addresses. The program headers turn a file offset into an address, which leads to
// the section table, and a section's contents are then read at its sh_addr. The symbol lookups
// share one linear scan of .symtab, each with its own predicate, and that scan asserts that the
// table is there.
const Elf32_Ehdr *kernel_elf_header()
{
    return reinterpret_cast<const Elf32_Ehdr *>(KERNEL_VADDR);
}

// Where a place in the image's file is in memory.
template <typename T>
static const T *loaded_at(u32 file_offset)
{
    const Elf32_Ehdr *h = kernel_elf_header();
    auto *segments = reinterpret_cast<const Elf32_Phdr *>(KERNEL_VADDR + h->e_phoff);

    // The subtraction is unsigned, so one comparison checks both ends of the segment: offset 0x100
    // against a p_offset of 0x1000 wraps to 0xFFFFF100, far beyond the size of a real segment.
    for (const Elf32_Phdr &p : std::span(segments, h->e_phnum))
        if (file_offset - p.p_offset < p.p_filesz)
            return reinterpret_cast<const T *>(p.p_vaddr + (file_offset - p.p_offset));

    NOT_REACHED();
}

static std::span<const Elf32_Shdr> sections()
{
    const Elf32_Ehdr *h = kernel_elf_header();
    ASSERT(h->e_shentsize == sizeof(Elf32_Shdr));

    return {loaded_at<Elf32_Shdr>(h->e_shoff), h->e_shnum};
}

template <typename T>
static std::span<const T> contents_of(const Elf32_Shdr &section)
{
    return {reinterpret_cast<const T *>(section.sh_addr), section.sh_size / sizeof(T)};
}

const Elf32_Shdr *kernel_elf_get_section(const char *name)
{
    const auto names = contents_of<char>(sections()[kernel_elf_header()->e_shstrndx]);

    for (const Elf32_Shdr &section : sections())
        if (!strcmp(&names[section.sh_name], name))
            return &section;
    return nullptr;
}

void call_kernel_global_ctors()
{
    const Elf32_Shdr *section = kernel_elf_get_section(".ctors");
    if (!section)
        section = kernel_elf_get_section(".init_array");

    if (section)
        for (auto constructor : contents_of<void (*)()>(*section))
            constructor();
}

// The first symbol that `matches`, or one without a name.
template <typename Predicate>
static kernel_symbol find_symbol(Predicate matches)
{
    const Elf32_Shdr *symtab = kernel_elf_get_section(".symtab");
    ASSERT(symtab != NULL);

    const auto names = contents_of<char>(sections()[symtab->sh_link]);

    for (const Elf32_Sym &s : contents_of<Elf32_Sym>(*symtab)) {
        const kernel_symbol symbol = {s.st_value, s.st_size, &names[s.st_name]};
        if (matches(symbol))
            return symbol;
    }
    // Callers recognise a failed search by the null name or the zero address.
    return {};
}

const char *find_sym_at_addr(ulong vaddr, long *offset, u32 *size)
{
    // An address below the symbol wraps to a huge value and fails the test, and a symbol of size
    // zero never matches.
    const auto found = find_symbol([=](const auto &s) { return vaddr - s.vaddr < s.size; });

    if (found.name && offset)
        *offset = vaddr - found.vaddr;
    if (found.name && size)
        *size = found.size;
    return found.name;
}

const char *find_sym_at_addr_safe(ulong vaddr, long *offset, u32 *size)
{
    const char *name = nullptr;
    const auto look_up = [&] { name = find_sym_at_addr(vaddr, offset, size); };

    return fault_resumable_call(ALL_FAULTS_MASK, look_up) ? nullptr : name;
}

ulong find_addr_of_symbol(const char *name)
{
    return find_symbol([=](const auto &s) { return !strcmp(s.name, name); }).vaddr;
}

int foreach_symbol(int (*callback)(const kernel_symbol *, void *), void *arg)
{
    int rc = 0;
    // A nonzero result from the callback stops the scan and is returned; after a full scan rc is
    // 0.
    find_symbol([&](const auto &s) { return (rc = callback(&s, arg)) != 0; });
    return rc;
}

#!/usr/bin/python3
"""Turns the linked kernel into the bootable image.

The kernel reads its own section headers and symbols, but the linker leaves those outside the
segments and boot loaders load nothing else. So this rebuilds them inside the last segment, which
the linker script reserves for the purpose. On the way it drops the debug information and turns
mangled names into the ones that a person would look up.

usage: make_image.py LINKED IMAGE
"""

import re
import subprocess
import sys

from elftools.elf.constants import SH_FLAGS
from elftools.elf.elffile import ELFFile
from elftools.construct import Container

PLACEHOLDER = ".tables"


class StringTable:
    def __init__(self):
        self.data = bytearray(1)
        self.offsets = {"": 0}

    def add(self, text):
        if text not in self.offsets:
            self.offsets[text] = len(self.data)
            self.data += text.encode() + b"\0"
        return self.offsets[text]


def strip_brackets(name):
    """Drops parameter lists and template arguments, however deeply they nest."""
    name = name.replace("(anonymous namespace)::", "")
    while (shorter := re.sub(r"\([^()]*\)|<[^<>]*>", "", name)) != name:
        name = shorter
    return name


def readable_names(names):
    # The optimiser's clones (f.part.0) keep their suffix, so that only the real f is named f.
    parts = [name.partition(".") for name in names]
    demangled = subprocess.run(["c++filt", "--no-params"], check=True, text=True,
                               input="\n".join(stem for stem, _, _ in parts),
                               stdout=subprocess.PIPE).stdout.splitlines()
    return [strip_brackets(stem) + dot + suffix
            for stem, (_, dot, suffix) in zip(demangled, parts, strict=True)]


def build_symbols(elf, section_numbers):
    """The symbol table of all functions and objects, its strings, and its count of local ones."""
    null, *others = elf.get_section_by_name(".symtab").iter_symbols()
    symbols = [null] + [s for s in others if s["st_info"]["type"] in ("STT_FUNC", "STT_OBJECT")
                        and s["st_shndx"] in section_numbers]
    strings = StringTable()
    table = b""
    for symbol, name in zip(symbols, readable_names([s.name for s in symbols])):
        symbol.entry.st_name = strings.add(name)
        symbol.entry.st_shndx = section_numbers.get(symbol["st_shndx"], 0)
        table += elf.structs.Elf_Sym.build(symbol.entry)
    return table, strings.data, sum(s["st_info"]["bind"] == "STB_LOCAL" for s in symbols)


def build_image(elf):
    code, tables = (segment.header for segment in elf.iter_segments())
    assert code.p_offset == 0, "the ELF header must be loaded"
    image = bytearray(elf.get_segment(0).data())

    kept = {number: section for number, section in enumerate(elf.iter_sections())
            if number == 0
            or section["sh_flags"] & SH_FLAGS.SHF_ALLOC and section.name != PLACEHOLDER}
    symtab, strtab, local_count = build_symbols(elf, {old: new for new, old in enumerate(kept)})

    section_names = StringTable()
    headers = [section.header for section in kept.values()]
    for section in kept.values():
        section.header.sh_name = section_names.add(section.name)

    def append(data):
        image.extend(bytes(-len(image) % 4))
        image.extend(data)
        return len(image) - len(data)

    def append_section(name, kind, data, link=0, info=0, entry_size=0):
        name_offset = section_names.add(name)
        offset = append(data)
        headers.append(Container(
            sh_name=name_offset, sh_type=kind, sh_flags=SH_FLAGS.SHF_ALLOC, sh_offset=offset,
            sh_addr=tables.p_vaddr + offset - tables.p_offset, sh_size=len(data), sh_link=link,
            sh_info=info, sh_addralign=4, sh_entsize=entry_size))

    tables.p_offset = append(b"")
    append_section(".symtab", "SHT_SYMTAB", symtab, link=len(headers) + 1, info=local_count,
                   entry_size=elf.structs.Elf_Sym.sizeof())
    append_section(".strtab", "SHT_STRTAB", strtab)
    append_section(".shstrtab", "SHT_STRTAB", section_names.data)

    elf.header.e_shoff = append(b"".join(map(elf.structs.Elf_Shdr.build, headers)))
    elf.header.e_shnum = len(headers)
    elf.header.e_shstrndx = len(headers) - 1
    tables.p_filesz = tables.p_memsz = len(image) - tables.p_offset
    tables.p_align = 4

    head = elf.structs.Elf_Ehdr.build(elf.header)
    assert elf.header.e_phoff == len(head)
    head += b"".join(map(elf.structs.Elf_Phdr.build, (code, tables)))
    image[:len(head)] = head
    return image


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as linked:
        image = build_image(ELFFile(linked))
    with open(sys.argv[2], "wb") as out:
        out.write(image)


if __name__ == "__main__":
    main()

/* The kernel image: loaded at 1 MB, running at 3 GB + 1 MB, its ELF headers included. */

OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

KERNEL_PADDR = 0x00100000;
KERNEL_VADDR = 0xC0100000;

PHDRS {
    image PT_LOAD FILEHDR PHDRS;
    tables PT_LOAD;
}

SECTIONS {
    . = KERNEL_VADDR + SIZEOF_HEADERS;

    .text : AT(ADDR(.text) - KERNEL_VADDR + KERNEL_PADDR) {
        KEEP(*(.text.start)) /* loaders look for the Multiboot header in the first 8 KB */
        *(.text.unlikely .text.unlikely.* .text.startup .text.startup.*)
        *(.text .text.*)
    } :image

    .rodata : { *(.rodata .rodata.*) }
    .zomek_info : { KEEP(*(.zomek_info)) }
    .init_array : { KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*))) KEEP(*(.init_array)) }

    /* A page to itself, since user programs see it. It also parts the code from the data, whose
       every write an emulator would otherwise have to check for self-modifying code. */
    .vdso : { KEEP(*(.vdso)) }

    .data : { *(.data .data.*) *(.got .got.plt) }
    .bss : { *(SORT_BY_ALIGNMENT(.bss*)) *(COMMON) }

    /* Holds the place where scripts/make_image.py puts the section headers and the symbols. */
    .tables ALIGN(4096) : { LONG(0) } :tables

    /DISCARD/ : { *(.comment .note .note.* .eh_frame .fini_array .fini_array.*) }
}

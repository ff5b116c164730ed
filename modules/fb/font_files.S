// The fonts that make_font.py leaves in the build directory.

.macro font_file name
    .balign 4
    .globl _binary_\name\()_psf_start
_binary_\name\()_psf_start:
    .incbin "\name\().psf"
.endm

    .section .rodata
    font_file font8x16
    font_file font16x32

    .section .note.GNU-stack, "", @progbits

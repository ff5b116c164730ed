// Where the boot loader enters: protected mode, paging off, its magic in EAX and the address of its
// information record in EBX.

#include <zomek/kernel/arch/asm.h>

#define MULTIBOOT_HEADER_MAGIC  0x1BADB002
#define MULTIBOOT_PAGE_ALIGN    (1 << 0)
#define MULTIBOOT_MEMORY_INFO   (1 << 1)
#define MULTIBOOT_VIDEO_MODE    (1 << 2)
#define MULTIBOOT_FLAGS         (MULTIBOOT_PAGE_ALIGN | MULTIBOOT_MEMORY_INFO | MULTIBOOT_VIDEO_MODE)

#define BIG_PAGE_SHIFT          22
#define BIG_PAGE_FLAGS          0x83 // present, writable, 4 MB

#define PHYS(symbol)            ((symbol) - BASE_VA)

    .section .text.start, "ax"

FUNC _start
    jmp multiboot_entry

    .balign 4
    .long MULTIBOOT_HEADER_MAGIC, MULTIBOOT_FLAGS, -(MULTIBOOT_HEADER_MAGIC + MULTIBOOT_FLAGS)
    .fill 5, 4, 0               // load addresses, which the ELF headers give instead
    .long 0, 800, 600, 32       // a linear framebuffer: width, height, depth
END _start

FUNC multiboot_entry
    mov %eax, %esi

    cld
    mov $PHYS(page_size_buf), %edi
    mov $PAGE_SIZE / 4, %ecx
    xor %eax, %eax
    rep stosl

    // The first 8 MB appear twice: where this code runs now, and where it was linked to run.
    .irp vaddr, 0, BASE_VA
    .irp page, 0, 1
    movl $(\page << BIG_PAGE_SHIFT) | BIG_PAGE_FLAGS, \
         PHYS(page_size_buf) + 4 * ((\vaddr >> BIG_PAGE_SHIFT & 1023) + \page)
    .endr
    .endr

    // The paging mode can change only while paging is off.
    mov %cr0, %edx
    and $~CR0_PG, %edx
    mov %edx, %cr0

    mov %cr4, %eax
    or $CR4_PSE | CR4_PGE, %eax
    and $~CR4_PAE, %eax
    mov %eax, %cr4

    mov $PHYS(page_size_buf), %eax
    mov %eax, %cr3

    or $CR0_PG | CR0_WP, %edx
    mov %edx, %cr0

    // The loader's selectors are anyone's guess, and a fault may come before init_segmentation().
    lgdt boot_gdt_pointer
    ljmp $X86_KERNEL_CODE_SEL, $1f
1:  mov $X86_KERNEL_DATA_SEL, %eax
    .irp segment, ds, es, fs, gs, ss
    mov %eax, %\segment
    .endr

    mov $kernel_initial_stack + KERNEL_INITIAL_STACK_SIZE - 16, %esp
    push $EFLAGS_ALWAYS_ONE
    popf
    xor %ebp, %ebp              // the end of every stack trace

    push %ebx
    push %esi
    call kmain
END multiboot_entry

    .data
    .balign 8
boot_gdt:
    .quad 0
    .quad 0x00CF9A000000FFFF    // flat code
    .quad 0x00CF92000000FFFF    // flat data
boot_gdt_pointer:
    .word boot_gdt_pointer - boot_gdt - 1
    .long boot_gdt

.macro PAGES name, size
    .balign PAGE_SIZE
    .globl \name
    .type \name, @object
\name:
    .skip \size
END \name
.endm

    .bss
PAGES page_size_buf, PAGE_SIZE
PAGES kernel_initial_stack, KERNEL_INITIAL_STACK_SIZE

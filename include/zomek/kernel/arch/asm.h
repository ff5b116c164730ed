// What every assembly file starts with. The constants repeat those of regs.h, cpu.h and layout.h.

#pragma once

// clang-format off

#define BASE_VA             0xC0000000
#define USER_VDSO_VADDR     0xF8000000
#define PAGE_SIZE           4096

#define KERNEL_INITIAL_STACK_SIZE 16384

#define X86_KERNEL_CODE_SEL 0x08
#define X86_KERNEL_DATA_SEL 0x10
#define X86_USER_CODE_SEL   0x1B
#define X86_USER_DATA_SEL   0x23

#define EFLAGS_ALWAYS_ONE   (1 << 1)
#define EFLAGS_TF           (1 << 8)
#define EFLAGS_IF           (1 << 9)
#define EFLAGS_NT           (1 << 14)
#define EFLAGS_AC           (1 << 18)

#define CR0_TS              (1 << 3)
#define CR0_WP              (1 << 16)
#define CR0_PG              (1 << 31)
#define CR4_PSE             (1 << 4)
#define CR4_PAE             (1 << 5)
#define CR4_PGE             (1 << 7)

#define REGS_FL_SYSENTER    1

// Offsets in regs_t. A record of kernel mode ends where `useresp` would be.
#define REGS_EDI            24
#define REGS_ESI            28
#define REGS_EBX            40
#define REGS_EAX            52
#define REGS_EIP            64
#define REGS_EFLAGS         72
#define REGS_KERNEL_SIZE    76
#define REGS_SIZE           84

// A type and a size are what make a symbol show in stack traces.
.macro FUNC name
    .globl \name
    .type \name, @function
\name:
.endm

.macro END name
    .size \name, . - \name
.endm

// A place inside a function that C++ code names.
.macro LABEL name
    .globl \name
\name:
.endm

.section .note.GNU-stack, "", @progbits
.text

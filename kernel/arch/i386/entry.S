// The ways into the kernel, which build a regs_t, and the ways out, which pop one.
//
// Loading a segment register is the dearest part of both, so it is done only when it would change
// something. The kernel never uses FS or GS, and the user's flat data segment suits it as well as
// its own. Whoever changes a descriptor clears FS and GS, so that neither keeps the old one.

#include <zomek/kernel/arch/asm.h>

#define IRQ_BASE_VECTOR         0x20
#define SYSCALL_SOFT_INTERRUPT  0x80

// The exceptions for which the processor pushes an error code.
#define HAS_ERROR_CODE          ((1 << 8) | (0x1F << 10) | (1 << 17))

// Completes the record, from `eax` down, and passes it to `routine`. Leaves ESP at `custom_flags`,
// as a return through `kernel_resume_eip` would.
.macro ENTER routine, resume=soft_interrupt_resume, flags=0
    pusha
    push %ds
    push %es
    push %fs
    push %gs

    mov %ds, %eax
    mov %es, %edx
    shl $16, %edx
    mov %ax, %dx
    cmp $X86_USER_DATA_SEL << 16 | X86_USER_DATA_SEL, %edx
    je 1f
    mov $X86_KERNEL_DATA_SEL, %eax
    mov %eax, %ds
    mov %eax, %es

1:  mov %cr0, %eax
    and $CR0_TS, %eax
    xor $CR0_TS | \flags, %eax  // REGS_FL_FPU_ENABLED is the same bit, inverted
    push %eax
    push $\resume

    cld
    push %esp
    call \routine
    add $8, %esp
.endm

// Pops all but the processor's frame. A selector may have gone bad since it was saved; the fault
// handler then finds it on top of the stack and makes it null.
.macro LEAVE
    .irp segment, gs, fs, es, ds
    add $4, %esp
    mov %\segment, %eax
    cmp %ax, (%esp)
    je 1f
    mov (%esp), %\segment
1:
    .endr
    add $4, %esp
    popa
    add $8, %esp
.endm

.macro ENTRY_POINT name
    .pushsection .rodata
    .long \name
    .popsection
    FUNC \name
.endm

.macro ENTRY_TABLE name
    .pushsection .rodata
    .balign 4
    LABEL \name
    .popsection
.endm

LABEL entry_stubs_begin

ENTRY_TABLE fault_entry_points
.irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
ENTRY_POINT fault\n
    .if !(HAS_ERROR_CODE >> \n & 1)
    push $0
    .endif
    push $\n
    jmp asm_fault_entry
END fault\n
.endr

ENTRY_TABLE irq_entry_points
.irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
ENTRY_POINT irq\n
    push $0
    push $IRQ_BASE_VECTOR + \n
    jmp asm_irq_entry
END irq\n
.endr

FUNC asm_fault_entry
    ENTER fault_entry
    jmp soft_interrupt_resume
END asm_fault_entry

FUNC asm_irq_entry
    ENTER irq_entry
    jmp soft_interrupt_resume
END asm_irq_entry

FUNC syscall_int80_entry
    push $0
    push $SYSCALL_SOFT_INTERRUPT
    ENTER syscall_entry
    jmp soft_interrupt_resume
END syscall_int80_entry

// SYSENTER saves nothing. By convention the caller's stack pointer is in EBP and it wants to come
// back to the trampoline page, which is enough to make up the frame that an interrupt would leave.
FUNC sysenter_entry
    push $X86_USER_DATA_SEL
    push %ebp
    pushf
    orl $EFLAGS_IF, (%esp)

    // Nor does it clear these, and with NT set the next IRET would be a task switch.
    testl $EFLAGS_TF | EFLAGS_NT | EFLAGS_AC, (%esp)
    jz 1f
    push $EFLAGS_ALWAYS_ONE
    popf

1:  push $X86_USER_CODE_SEL
    push $USER_VDSO_VADDR
    push $0
    push $SYSCALL_SOFT_INTERRUPT
    ENTER syscall_entry, sysenter_resume, REGS_FL_SYSENTER
END sysenter_entry

LABEL entry_stubs_end
LABEL resume_routines_begin

FUNC sysenter_resume
    // SYSEXIT spoils ECX and EDX, which only the trampoline puts right. A signal may have sent the
    // task elsewhere.
    cmpl $USER_VDSO_VADDR, REGS_EIP - 4(%esp)
    jne soft_interrupt_resume

    LEAVE
    pop %edx
    add $4, %esp
    andl $~(EFLAGS_TF | EFLAGS_IF), (%esp)
    popf
    pop %ecx
    sti                         // takes effect after the next instruction
    sysexit
END sysenter_resume

FUNC soft_interrupt_resume
    LEAVE
LABEL resume_iret
    iret
END soft_interrupt_resume

LABEL resume_routines_end

// The first instruction of the double-fault task.
FUNC double_fault_handler_asm
    cld
    jmp double_fault_handler
END double_fault_handler_asm

// Suspending kernel code in a regs_t, and going on from one.

#include <zomek/kernel/arch/asm.h>

// The part of a record below the processor's frame, for code that was not interrupted.
.macro PUSH_REGS
    push $0
    push $-1
    pusha
    push %ds
    push %es
    push %fs
    push %gs
    push $0
    push $soft_interrupt_resume
.endm

// [[noreturn]] void context_switch(regs_t *r)
FUNC context_switch
    mov 4(%esp), %esp
    ret
END context_switch

// bool asm_save_regs_and_schedule()
FUNC asm_save_regs_and_schedule
    mov $1, %eax                // the result, if the record is ever resumed
    pushf
    push %cs
    push $.Lkernel_yield_resume
    PUSH_REGS

    push %esp
    call kernel_yield_entry

    add $4 + REGS_KERNEL_SIZE, %esp
    xor %eax, %eax
.Lkernel_yield_resume:
    ret
END asm_save_regs_and_schedule

// [[noreturn]] void switch_to_initial_kernel_stack(void (*func)())
FUNC switch_to_initial_kernel_stack
    mov 4(%esp), %eax
    mov $kernel_initial_stack + KERNEL_INITIAL_STACK_SIZE - 4, %esp
    xor %ebp, %ebp
    call *%eax
    ud2
END switch_to_initial_kernel_stack

// u32 asm_fault_resumable_call(regs_t **resume_regs, void (*func)(void *), void *arg)
//
// Every copy to or from user memory comes through here, so the record holds only what a call has
// to preserve. The fault handler adds the result.
FUNC asm_fault_resumable_call
    push %ebp
    mov %esp, %ebp

    pushf
    sub $REGS_EFLAGS - 4, %esp
    push $.Lfault_resume
    mov %edi, REGS_EDI(%esp)
    mov %esi, REGS_ESI(%esp)
    mov %ebx, REGS_EBX(%esp)

    mov 8(%ebp), %eax
    mov %esp, (%eax)
    push 16(%ebp)
    call *12(%ebp)

    xor %eax, %eax
    leave
    ret

.Lfault_resume:
    sub $4, %esp
    mov REGS_EDI(%esp), %edi
    mov REGS_ESI(%esp), %esi
    mov REGS_EBX(%esp), %ebx
    mov REGS_EAX(%esp), %eax
    add $REGS_EFLAGS, %esp
    popf
    pop %ebp
    ret
END asm_fault_resumable_call

// void panic_save_current_state(): the caller's registers, for panic_save_current_task_state().
FUNC panic_save_current_state
    push %ss
    push %esp
    pushf
    addl $8, 4(%esp)            // `useresp`: just above the return address
    push %cs
    push 16(%esp)
    PUSH_REGS

    push %esp
    call panic_save_current_task_state
    add $4 + REGS_SIZE, %esp
    ret
END panic_save_current_state

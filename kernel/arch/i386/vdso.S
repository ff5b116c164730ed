// The trampoline page: kernel-provided code that runs in user mode, at USER_VDSO_VADDR.

#include <zomek/kernel/arch/asm.h>

#define SYS_pause           29
#define SYS_rt_sigreturn    173

    .section .vdso, "ax"
    .balign PAGE_SIZE

LABEL vdso_begin

// SYSEXIT arrives here. The caller pushed ECX, EDX and EBP, and copied ESP to EBP.
.Lsysexit_user_code:
    pop %ebp
    pop %edx
    pop %ecx
    ret

// The return address of every signal handler.
.Lpost_sig_handler:
    mov $SYS_rt_sigreturn, %eax
    int $0x80
    nop

// Where a task is sent to meet a fatal signal.
.Lpause_trampoline:
    mov $SYS_pause, %eax
    int $0x80

    .balign PAGE_SIZE, 0
LABEL vdso_end

    .section .rodata
    .balign 4

.irp place, sysexit_user_code, post_sig_handler, pause_trampoline
LABEL \place\()_user_vaddr
    .long USER_VDSO_VADDR + .L\place - vdso_begin
.endr

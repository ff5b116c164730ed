// The busy loop behind short delays, and the same loop as the calibration runs it.

#include <zomek/kernel/arch/asm.h>

#define BOGOMIPS_LOOPS_PER_ROUND 10000

// [[gnu::fastcall]] void asm_nop_loop(u32 iterations)
    .balign 16
FUNC asm_nop_loop
1:  nop
    dec %ecx
    jnz 1b
    ret
END asm_nop_loop

FUNC asm_do_bogomips_loop
1:  mov $BOGOMIPS_LOOPS_PER_ROUND, %ecx
    call asm_nop_loop

    mov $1, %eax
    lock xadd %eax, __bogo_loops
    test %eax, %eax
    jns 1b
    ret
END asm_do_bogomips_loop

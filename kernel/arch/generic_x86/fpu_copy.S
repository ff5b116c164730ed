// The copies of a single block. They refer to no address, so each still works when moved to a slot.

#include "fpu_copy_list.h"

#include <zomek/kernel/arch/asm.h>

.set xmm_size, 16
.set ymm_size, 32

.macro COPY name, bytes, reg, load, store
FUNC \name
    .irp n, 0, 1, 2, 3
    .if \n * \reg\()_size < \bytes
    \load \n * \reg\()_size(%edx), %\reg\n
    \store %\reg\n, \n * \reg\()_size(%ecx)
    .endif
    .endr
    ret
END \name
.endm

#define DEFINE_COPY(name, bytes, reg, load, store) \
    COPY fpu_cpy_single_##name, bytes, reg, load, store;

FPU_COPY_LIST(DEFINE_COPY)

.irp slot, __asm_fpu_cpy_single_256_nt, __asm_fpu_cpy_single_256_nt_read
FUNC \slot
    jmp memcpy_single_256_failsafe
    .skip FPU_COPY_SLOT_SIZE
END \slot
.endr

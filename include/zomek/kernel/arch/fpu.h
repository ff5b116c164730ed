// The kernel's own use of the vector registers, which otherwise belong to user programs.

#pragma once

#include <zomek/common/types.h>

// An FPU section: preemption is off and the live state is put aside. Sections do not nest.
void fpu_context_begin();
void fpu_context_end();

extern bool in_fpu_context;

struct [[nodiscard]] fpu_guard : noncopyable {
    fpu_guard() { fpu_context_begin(); }
    ~fpu_guard() { fpu_context_end(); }
};

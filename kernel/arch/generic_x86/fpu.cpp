// Sharing the x87 and vector registers.
//
// CR0.TS, which makes their use fault, is clear only inside an FPU section and while the current
// task has a save area. A task gets one at its first such fault, so most never pay for it. The
// registers stay with their owner until another task with a save area runs.

#include <zomek/kernel/arch/task_fpu.h>

#include <zomek/common/string.h>
#include <zomek/kernel/arch/cpu.h>
#include <zomek/kernel/arch/cpu_features.h>
#include <zomek/kernel/arch/fpu.h>
#include <zomek/kernel/interrupts.h>
#include <zomek/kernel/kmalloc.h>
#include <zomek/kernel/panic.h>
#include <zomek/kernel/preempt.h>
#include <zomek/kernel/task.h>

#include <utility>

constexpr size_t FXSAVE_AREA_SIZE = 512;
constexpr size_t XSAVE_AREA_SIZE = 8192;
constexpr size_t SAVE_AREA_ALIGN = 64;
constexpr u64 ALL_COMPONENTS = ~0ull;

// How both kinds of save area begin.
struct save_area_head {
    u16 x87_control;
    u16 x87_rest[11];
    u32 mxcsr;
};

// Round to nearest, every exception masked.
constexpr save_area_head INITIAL_STATE = {.x87_control = 0x037F, .mxcsr = 0x1F80};

// Whose state is in the registers, and so not in its save area. May be null.
static task *fpu_owner;

bool in_fpu_context;
static bool fpu_usable_before_context;
alignas(SAVE_AREA_ALIGN) static u8 fpu_kernel_regs[XSAVE_AREA_SIZE];

// Returns how it was.
static bool set_fpu_usable(bool usable)
{
    const ulong cr0 = read_cr0();
    const bool was_usable = !(cr0 & CR0_TS);

    if (usable != was_usable)
        write_cr0(cr0 ^ CR0_TS);
    return was_usable;
}

static void save_fpu_regs(void *buf)
{
    ASSERT(buf != NULL);

    if (x86_cpu_features.can_use_avx)
        asm volatile("xsave (%0)" : : "r"(buf), "A"(ALL_COMPONENTS) : "memory");
    else if (x86_cpu_features.can_use_sse)
        asm volatile("fxsave (%0)" : : "r"(buf) : "memory");
}

static void restore_fpu_regs(const void *buf)
{
    ASSERT(buf != NULL);

    if (x86_cpu_features.can_use_avx)
        asm volatile("xrstor (%0)" : : "r"(buf), "A"(ALL_COMPONENTS) : "memory");
    else if (x86_cpu_features.can_use_sse)
        asm volatile("fxrstor (%0)" : : "r"(buf) : "memory");
}

void fpu_context_begin()
{
    disable_preemption();
    if (!in_panic())
        ASSERT(!in_fpu_context);

    atomic_store(&in_fpu_context, true);
    fpu_usable_before_context = set_fpu_usable(true);
    save_fpu_regs(fpu_kernel_regs);
}

void fpu_context_end()
{
    ASSERT(in_fpu_context);

    restore_fpu_regs(fpu_kernel_regs);
    set_fpu_usable(fpu_usable_before_context);
    atomic_store(&in_fpu_context, false);
    enable_preemption();
}

void fpu_switch_to(task *ti)
{
    set_fpu_usable(ti->arch.fpu_regs);
    if (!ti->arch.fpu_regs || ti == fpu_owner)
        return;

    if (fpu_owner)
        save_fpu_regs(fpu_owner->arch.fpu_regs);
    restore_fpu_regs(ti->arch.fpu_regs);
    fpu_owner = ti;
}

static void update_save_area(const task *ti)
{
    if (ti != fpu_owner)
        return;

    const bool was_usable = set_fpu_usable(true);
    save_fpu_regs(ti->arch.fpu_regs);
    set_fpu_usable(was_usable);
}

// Leaves the task as if it had never used the FPU.
static void *take_save_area(task *ti)
{
    if (ti == fpu_owner)
        fpu_owner = nullptr;
    return std::exchange(ti->arch.fpu_regs, nullptr);
}

static void free_save_area(const task *ti, void *area)
{
    if (area)
        aligned_kfree2(area, ti->arch.fpu_regs_size);
}

static bool copy_save_area(void **copy, const void *area, size_t size)
{
    if (!area)
        return true;

    *copy = aligned_kmalloc(size, SAVE_AREA_ALIGN);
    if (*copy)
        memcpy(*copy, area, size);
    return *copy;
}

void fpu_free_state(task *ti)
{
    free_save_area(ti, take_save_area(ti));
    free_save_area(ti, ti->arch.interrupted_fpu_regs);
    ti->arch = {};
}

bool fpu_copy_state(task *child, const task *parent)
{
    const arch_task_members &from = parent->arch;
    arch_task_members &to = child->arch;

    to = {.fpu_regs_size = from.fpu_regs_size};
    update_save_area(parent);

    if (copy_save_area(&to.fpu_regs, from.fpu_regs, to.fpu_regs_size) &&
        copy_save_area(&to.interrupted_fpu_regs, from.interrupted_fpu_regs, to.fpu_regs_size))
        return true;

    fpu_free_state(child);
    return false;
}

void fpu_begin_handler(task *ti, bool first_level)
{
    update_save_area(ti);
    void *area = take_save_area(ti);

    // What was put aside earlier is still there if that handler was left by longjmp.
    if (first_level)
        std::swap(area, ti->arch.interrupted_fpu_regs);

    free_save_area(ti, area);
    set_fpu_usable(false);
}

void fpu_end_handler(task *ti)
{
    free_save_area(ti, take_save_area(ti));
    ti->arch.fpu_regs = std::exchange(ti->arch.interrupted_fpu_regs, nullptr);
    fpu_switch_to(ti);
}

static bool allocate_fpu_regs(arch_task_members *arch_fields)
{
    const size_t size = x86_cpu_features.can_use_avx ? XSAVE_AREA_SIZE : FXSAVE_AREA_SIZE;
    void *area = aligned_kmalloc(size, SAVE_AREA_ALIGN);
    if (!area)
        return false;

    bzero(area, size);
    *static_cast<save_area_head *>(area) = INITIAL_STATE;

    arch_fields->fpu_regs = area;
    arch_fields->fpu_regs_size = size;
    return true;
}

static void handle_no_coproc_fault(regs_t *r)
{
    if (!regs_in_user_mode(r))
        panic("FPU instructions used in kernel outside an fpu_context!");

    task *curr = get_curr_task();
    arch_task_members *arch_fields = &curr->arch;
    constexpr int forced = SIG_FL_PROCESS | SIG_FL_FORCED;

    ASSERT(arch_fields->fpu_regs == NULL);

    if (!x86_cpu_features.can_use_sse)
        send_signal(curr->tid, SIGFPE, forced);
    else if (!allocate_fpu_regs(arch_fields))
        send_signal(curr->tid, SIGKILL, forced);
    else
        fpu_switch_to(curr);
}

void init_lazy_fpu()
{
    set_fpu_usable(false);
    set_fault_handler(FAULT_NO_COPROC, handle_no_coproc_fault);
}

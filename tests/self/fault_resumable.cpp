// Fault-resumable calls: the right call is aborted, by the right fault.

#include "support.h"

#include <zomek/kernel/arch/fault_resumable.h>
#include <zomek/kernel/interrupts.h>

constexpr u32 DIVISION_MASK = 1 << FAULT_DIVISION_BY_ZERO;

// The operands are volatile, or the compiler would see the fault coming and do something else.
[[gnu::no_sanitize_undefined]] static void divide_by_zero()
{
    volatile int dividend = 1, divisor = 0;
    dividend = dividend / divisor; // NOLINT(clang-analyzer-core.DivideZero): the fault is the test
}

[[gnu::no_sanitize_undefined]] static void write_to_address_zero()
{
    volatile int *volatile address = nullptr;
    *address = 1; // NOLINT(clang-analyzer-core.NullDereference): the fault is the test
}

// Level 4 faults, and level 3 in its turn, once it has seen that.
static void nested_call(int level)
{
    constexpr u32 EXPECTED[] = {0, 0, DIVISION_MASK, PAGE_FAULT_MASK};

    if (level == 4) {
        write_to_address_zero();
        NOT_REACHED();
    }

    const u32 result = fault_resumable_call(ALL_FAULTS_MASK, nested_call, level + 1);
    printk("[level %d] the call gave 0x%x\n", level, result);
    ASSERT(result == EXPECTED[level]);

    if (level == 3) {
        divide_by_zero();
        NOT_REACHED();
    }
}

SELF_TEST(fault_res, se_short)
{
    ASSERT(fault_resumable_call(ALL_FAULTS_MASK, [] { printk("A call without a fault\n"); }) == 0);
    ASSERT(fault_resumable_call(DIVISION_MASK, divide_by_zero) == DIVISION_MASK);
    ASSERT(fault_resumable_call(PAGE_FAULT_MASK, write_to_address_zero) == PAGE_FAULT_MASK);
    nested_call(0);

    ASSERT(is_preemption_enabled() && are_interrupts_enabled());
    se_end();
}

[[gnu::noipa]] static void do_nothing(int, int, int, int, int, int) {}

SELF_TEST(fault_res_perf, se_short)
{
    constexpr u32 CALLS = 100'000;

    const u64 plain = average_cycles(CALLS, [] { do_nothing(1, 2, 3, 4, 5, 6); });
    const u64 resumable = average_cycles(CALLS, [] {
        ASSERT(fault_resumable_call(ALL_FAULTS_MASK, do_nothing, 1, 2, 3, 4, 5, 6) == 0);
    });

    printk("Plain call:           %llu cycles\n", plain);
    printk("Fault-resumable call: %llu cycles\n", resumable);
    se_end();
}

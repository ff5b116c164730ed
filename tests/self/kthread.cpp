// Kernel threads: being preempted leaves no mark on them, and they can be waited for.

#include "support.h"

// A kernel thread spins and compares its stack pointer with the one it had before the loop, so a
// preemption that brought it back with another value ends in a panic. It then sets a flag on the
// stack of the thread that started it, which reads the flag only after the join.
[[gnu::noinline]] static void spin_and_watch_stack(u32 from, u32 to)
{
    const ulong saved_esp = get_stack_ptr();

    for (u32 i = from; i < to; i++) {
        if (const ulong esp = get_stack_ptr(); esp != saved_esp)
            panic("esp: %p != saved_esp: %p [curr-saved: %d], i = %u",
                  reinterpret_cast<void *>(esp), reinterpret_cast<void *>(saved_esp),
                  int(esp - saved_esp), i);
    }
}

static void simple_test_kthread(void *finished)
{
    constexpr u32 ROUNDS = 1 << 27;
    constexpr u32 ROUNDS_PER_LINE = 1 << 23;

    // The rounds come in 16 chunks, and a stop request is seen only between two of them. The flag
    // is set after an early stop too, so the assertion in run_and_join holds either way.
    for (u32 i = 0; i < ROUNDS && !se_is_stop_requested(); i += ROUNDS_PER_LINE) {
        printk("[kthread] i = %i\n", i);
        spin_and_watch_stack(i, i + ROUNDS_PER_LINE);
    }
    *static_cast<bool *>(finished) = true;
}

static void run_and_join()
{
    bool finished = false;
    join(START_THREAD(simple_test_kthread, &finished));
    ASSERT(finished);
}

SELF_TEST(join, se_med)
{
    run_and_join();
    printk("[selftest join] kernel thread exited\n");
    se_end();
}

SELF_TEST(kthread, se_med)
{
    run_and_join();
    se_end();
}

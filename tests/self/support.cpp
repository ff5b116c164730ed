// What the self-tests have in common.

#include "support.h"

// Each is drawn from below a power of two that is itself drawn, so that every order of magnitude
// occurs and all of them together, as allocations, still fit a small machine.
static consteval std::array<u32, 1000> make_random_values()
{
    u32 state = 1;
    auto draw = [&state](u32 limit) {
        state = state * 1664525 + 1013904223;
        return (state >> 8) % limit;
    };

    std::array<u32, 1000> values{};
    for (size_t count = 0; count < values.size();) {
        const u32 value = 1 + draw(16u << draw(15));

        size_t i = 0;
        while (i < count && values[i] != value)
            i++;
        if (i == count)
            values[count++] = value;
    }
    return values;
}

constexpr std::array<u32, 1000> random_values = make_random_values();

int se_create_thread(kthread_func func, const char *name, void *arg)
{
    const int tid = kthread_create2(func, name, 0, arg);
    ASSERT(tid > 0);
    return tid;
}

void wait_until_asleep(int tid)
{
    preempt_guard no_preempt;

    for (;;) {
        const task *ti = get_task(tid);
        ASSERT(ti);
        if (ti->state == TASK_STATE_SLEEPING)
            return;

        sched_set_need_resched();
        yield_with_preemption_disabled();
    }
}

void se_end()
{
    if (se_is_stop_requested())
        se_interrupted_end();
    else
        se_regular_end();
}

using value_set = std::array<int, 3>;
constexpr value_set SET_1 = {1, 2, 3};
constexpr value_set SET_2 = {10, 20, 30};

static value_set sek_vars;

static bool holds_first_set()
{
    return sek_vars[0] == SET_1[0];
}

void reset_shared_values()
{
    sek_vars = SET_1;
}

void check_shared_values()
{
    const value_set &set = holds_first_set() ? SET_1 : SET_2;

    for (size_t i = 0; i < set.size(); i++) {
        ASSERT(sek_vars[i] == set[i]);
        kernel_yield();
    }
}

void switch_shared_values()
{
    const value_set &other = holds_first_set() ? SET_2 : SET_1;
    check_shared_values();

    for (size_t i = 0; i < other.size(); i++) {
        sek_vars[i] = other[i];
        kernel_yield();
    }
}

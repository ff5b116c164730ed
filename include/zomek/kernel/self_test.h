// The built-in self-tests: their registry, running one on request, and watching it for deadlock.
// A test passes by reaching its end and fails by panicking.

#pragma once

#include <zomek/common/list.h>

enum se_kind : int {
    se_manual = 0, // needs a person: it never ends, only measures, or panics on purpose
    se_short = 1,
    se_med = 2,
    se_long = 4,
};

extern const char *const se_kind_str[se_long + 1];

struct self_test {
    list_node node;
    const char *name; // unique, at most 30 characters
    se_kind kind;
    void (*func)();
};

// Defines and registers a test: `SELF_TEST(sleep, se_short) { ... }`. The command line finds it by
// its function's name.
#define SELF_TEST(name, kind)                                               \
    void selftest_##name();                                                 \
    static self_test se_##name##_inst = {{}, #name, kind, selftest_##name}; \
    [[gnu::constructor]] static void __register_se_##name()                 \
    {                                                                       \
        se_register(&se_##name##_inst);                                     \
    }                                                                       \
    void selftest_##name()

void se_register(self_test *test);
void init_self_tests();

// Null when there is no such test. The name may end in "_manual", "_short", "_med" or "_long".
self_test *se_find(const char *name);

// Runs the test in a thread of its own and waits for it; a signal asks the test to stop.
// 0, -EBUSY, -EINTR, or why the thread could not be made.
[[nodiscard]] int se_run(self_test *test);

// Tests poll this in their long loops, and end with one of the two messages.
bool se_is_stop_requested();
void se_regular_end();
void se_interrupted_end();

// The tasks that must keep making progress, each of which reports it regularly. The
// scheduler-alive thread runs the two checks, which panic.
void debug_reset_no_deadlock_set();
void debug_add_task_to_no_deadlock_set(int tid);
void debug_remove_task_from_no_deadlock_set(int tid);
void debug_no_deadlock_set_report_progress();
void debug_check_for_deadlock();
void debug_check_for_any_progress();

// Starts the scheduler-alive thread, if the command line asked for it.
void init_extra_debug_features();
int set_sched_alive_thread_enabled(bool enabled);

// A place for checks that must run before most of the kernel is up. There are none.
void kmain_early_checks();

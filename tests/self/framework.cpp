// The registry of self-tests, and running one on behalf of a user program.

#include <zomek/common/string.h>
#include <zomek/kernel/kthread.h>
#include <zomek/kernel/printk.h>
#include <zomek/kernel/self_test.h>
#include <zomek/kernel/task.h>

#include <initializer_list>

constexpr size_t MAX_NAME_LEN = 30;

const char *const se_kind_str[] = {"manual", "short", "med", nullptr, "long"};

// In the order of registration. Does not change after start-up.
static constinit list se_list = empty_list(se_list);

// Guarded by disabling preemption, though tests read the flag without.
static task *se_user_task; // who asked for the run in progress; null when there is none
static const self_test *se_running;
static bool se_stop_requested;

static auto all_tests()
{
    return list_of<&self_test::node>(se_list);
}

static self_test *find_by_name(const char *name, size_t len)
{
    for (self_test &test : all_tests())
        if (strlen(test.name) == len && !strncmp(test.name, name, len))
            return &test;
    return nullptr;
}

void se_register(self_test *test)
{
    list_add_tail(&se_list, &test->node);
}

void init_self_tests()
{
    for (const self_test &test : all_tests()) {
        const size_t len = strlen(test.name);

        if (len > MAX_NAME_LEN)
            panic("Self test name '%s' too long\n", test.name);
        if (find_by_name(test.name, len) != &test)
            panic("Cannot register self-test '%s': duplicate name!", test.name);
    }
}

self_test *se_find(const char *name)
{
    const size_t len = strlen(name);
    if (len > MAX_NAME_LEN)
        return nullptr;

    for (const char *suffix : {"_manual", "_short", "_med", "_long"}) {
        const size_t suffix_len = strlen(suffix);
        if (len > suffix_len && !strcmp(name + len - suffix_len, suffix))
            return find_by_name(name, len - suffix_len);
    }
    return find_by_name(name, len);
}

static void se_internal_run(void *arg)
{
    ASSERT(se_user_task != NULL);

    const auto *test = static_cast<const self_test *>(arg);
    atomic_store(&se_running, test);
    test->func();
    atomic_store(&se_running, nullptr);
}

static bool claim_run()
{
    preempt_guard no_preempt;
    if (se_user_task)
        return false;

    se_user_task = get_curr_task();
    se_stop_requested = false;
    return true;
}

static void release_run()
{
    preempt_guard no_preempt;
    se_user_task = nullptr;
    se_stop_requested = false;
}

static int run_in_thread(self_test *test)
{
    const int tid = kthread_create(se_internal_run, KTH_ALLOC_BUFS, test);
    if (tid < 0) {
        printk("self-tests: kthread_create() failed with: %d\n", tid);
        return tid;
    }

    const int rc = kthread_join(tid, false);
    if (rc != 0) {
        atomic_store(&se_stop_requested, true);
        printk("self-tests: stop requested\n");
        kthread_join(tid, true);
    }
    return rc;
}

int se_run(self_test *test)
{
    if (!claim_run()) {
        printk("self-tests: parallel runs not allowed (tid: %d)\n", get_curr_tid());
        return -EBUSY;
    }

    const int rc = run_in_thread(test);
    release_run();
    return rc;
}

bool se_is_stop_requested()
{
    return atomic_load(&se_stop_requested);
}

void se_regular_end()
{
    printk("Self-test completed.\n");
}

void se_interrupted_end()
{
    printk("Self-test interrupted.\n");
}

void kmain_early_checks() {}

SELF_TEST(list, se_manual)
{
    for (const self_test &test : all_tests())
        printk("%-20s [%s]\n", test.name, se_kind_str[test.kind]);
    se_regular_end();
}

/*
 * Runs AML for the kernel, under one lock and against a deadline. An evaluation links itself into
 * `running` while it exists, and nested ones share the deadline and mutexes of the outermost.
 * evaluate runs a method or takes a reference to the node, and settle then makes the result a
 * private copy. The lock has to be held before an evaluation begins; pause gives it up for a while
 * and takes it back.
 */
#include "evaluation.h"

#include <zomek/common/arith.h>

#include "convert.h"
#include "interpreter.h"
#include "reference.h"
#include "sync.h"

namespace aml {

// Firmware waits for hardware that may never answer. When the start-up allowance is gone too,
// declarations still load and plain methods still run, but nothing loops, calls or sleeps.
static constexpr u64 EVALUATION_MS = 5'000;
static constexpr u64 STARTUP_MS = 20'000;
static constexpr u64 NEVER = ~0ull;

static constexpr u32 MAX_NESTING = 3;

evaluation *running;

static acpi_semaphore interpreter_lock;
static u64 startup_deadline = NEVER;

acpi_status create_interpreter_lock()
{
    return AcpiOsCreateSemaphore(1, 1, &interpreter_lock);
}

void destroy_interpreter_lock()
{
    // The pointer is cleared as well, so a second call does nothing.
    if (interpreter_lock)
        AcpiOsDeleteSemaphore(std::exchange(interpreter_lock, nullptr));
}

static void lock_interpreter()
{
    AcpiOsWaitSemaphore(interpreter_lock, 1, ACPI_WAIT_FOREVER);
}

static void unlock_interpreter()
{
    AcpiOsSignalSemaphore(interpreter_lock, 1);
}

interpreter_guard::interpreter_guard()
{
    lock_interpreter();
}

interpreter_guard::~interpreter_guard()
{
    unlock_interpreter();
}

void begin_startup()
{
    startup_deadline = AcpiOsGetTimer() + STARTUP_MS * ACPI_TIMER_PER_MS;
}

void end_startup()
{
    startup_deadline = NEVER;
}

void renew_deadline()
{
    // Whichever limit comes first wins: 18 seconds into start-up, an evaluation gets 2 seconds
    // instead of 5.
    running->outermost->deadline =
        min(AcpiOsGetTimer() + EVALUATION_MS * ACPI_TIMER_PER_MS, startup_deadline);
}

acpi_status check_time()
{
    return AcpiOsGetTimer() < running->outermost->deadline ? AE_OK : AE_AML_TIMEOUT;
}

acpi_status pause(u64 ms)
{
    // The cap keeps the product from overflowing. A request of a minute becomes 5 seconds, which
    // always reaches the deadline, so it fails at once without sleeping.
    const u64 wake_at = AcpiOsGetTimer() + min(ms, EVALUATION_MS) * ACPI_TIMER_PER_MS;
    if (wake_at >= running->outermost->deadline)
        return AE_AML_TIMEOUT;

    // Must be null before the lock is free, or another thread's evaluation would take this one for
    // its outer.
    evaluation *self = std::exchange(running, nullptr);
    unlock_interpreter();

    // A sleep is rounded down and a signal ends it, but hardware needs all of its time.
    for (u64 now; (now = AcpiOsGetTimer()) < wake_at;)
        AcpiOsSleep(div_round_up(wake_at - now, ACPI_TIMER_PER_MS));

    lock_interpreter();
    running = self;
    return AE_OK;
}

evaluation::evaluation()
    : outer(running), outermost(outer ? outer->outermost : this),
      nesting(outer ? outer->nesting + 1 : 1)
{
    running = this;
    // A nested evaluation gets no new time, so nesting cannot stretch the limit.
    if (!outer)
        renew_deadline();
}

evaluation::~evaluation()
{
    if (!outer)
        release_held_mutexes();
    running = outer;
}

// A name that cannot be read leaves its element empty rather than spoil the whole package.
static acpi_status settle(value &v, u32 depth)
{
    // At depth 0 the value is the result itself, so its failure is that of the evaluation. Lack of
    // memory or time ends the walk at any depth.
    if (const acpi_status status = resolve(v)) {
        if (!depth || status == AE_NO_MEMORY || status == AE_AML_TIMEOUT)
            return status;
        v.set(kind::none, nullptr);
    }
    // Copied before the walk, because the elements are then resolved in place and would otherwise
    // change the package in the namespace.
    TRY(duplicate(v, depth));

    if (v.type == kind::package) {
        for (u32 i = 0; i < v.as<package>()->count; i++)
            TRY(settle(v.as<package>()->elements[i], depth + 1));
    }
    return AE_OK;
}

acpi_status evaluate(node *n, value &result, const value *args, u32 arg_count)
{
    // The method may remove its own node, or pause and let another thread do so.
    const ref<node> target = n;
    const evaluation self;

    if (self.nesting > MAX_NESTING)
        return AE_AML_TOO_DEEP;
    // The outermost is not asked, so a plain method still runs after the start-up allowance is
    // gone.
    if (self.outer)
        TRY(check_time());

    if (target->content.type == kind::method)
        TRY(run_method(target, args, arg_count, result));
    else
        result.set(kind::node_ref, target);

    const acpi_status status = settle(result, 0);
    if (status)
        report_failure(status, target);
    return status;
}

acpi_status evaluate_integer(const node *parent, name_seg name, u64 &out)
{
    node *child = find_child(parent, name);
    if (!child)
        return AE_NOT_FOUND;

    value result;
    TRY(evaluate(child, result));
    if (result.type != kind::integer && !result.is_bytes())
        return AE_TYPE;
    TRY(to_integer(result));
    out = result.number;
    return AE_OK;
}

void call_if_present(const node *parent, name_seg name, const value *args, u32 arg_count)
{
    value ignored;
    if (node *child = find_child(parent, name))
        evaluate(child, ignored, args, arg_count);
}

} // namespace aml

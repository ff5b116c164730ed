// Mutexes, events and delays.

#include <zomek/common/arith.h>

#include "hardware.h"
#include "opcode.h"
#include "sync.h"

namespace aml {

// The standard allows 100; some firmware asks for more, and the processor does nothing else.
static constexpr u64 MAX_STALL_US = 10'000;

// One round of a wait that began at `since`.
static acpi_status wait_a_moment(u64 since, u64 timeout_ms)
{
    if (timeout_ms < ACPI_WAIT_FOREVER &&
        AcpiOsGetTimer() - since >= timeout_ms * ACPI_TIMER_PER_MS)
        return AE_TIME;
    return pause(1);
}

acpi_status recursive_lock::acquire(u64 timeout_ms)
{
    for (const u64 since = AcpiOsGetTimer(); owner && owner != running->outermost;)
        TRY(wait_a_moment(since, timeout_ms));
    owner = running->outermost;
    depth++;
    return AE_OK;
}

void recursive_lock::release()
{
    if (--depth == 0)
        owner = nullptr;
}

static acpi_status acquire(mutex *m, u64 timeout_ms)
{
    TRY(m->lock.acquire(timeout_ms));
    if (m->lock.depth > 1)
        return AE_OK;

    if (const acpi_status status = m->is_global ? acquire_global_lock() : AE_OK) {
        m->lock.release();
        return status;
    }
    m->next_held = std::exchange(running->outermost->held_mutexes, m);
    return AE_OK;
}

static void release_fully(const ref<mutex> m)
{
    ref<mutex> *link = &running->outermost->held_mutexes;
    while (*link != m)
        link = &(*link)->next_held;
    *link = std::move(m->next_held);

    m->lock = {};
    if (m->is_global)
        release_global_lock();
}

void release_held_mutexes()
{
    while (running->held_mutexes)
        release_fully(running->held_mutexes);
}

// Replaces the first operand by the named object that it leads to.
static acpi_status expect(operation &op, kind type)
{
    ref<node> n;
    TRY(resolve_node(op.args[0], n));
    op.args[0] = n->content;
    return op.args[0].type == type ? AE_OK : AE_AML_OPERAND_TYPE;
}

// Acquire and Wait yield true when they timed out.
static acpi_status conclude_wait(operation &op, acpi_status status)
{
    op.result.set_boolean(status == AE_TIME);
    return status == AE_TIME ? AE_OK : status;
}

static acpi_status op_acquire(operation &op)
{
    TRY(expect(op, kind::mutex));
    return conclude_wait(op, acquire(op.args[0].as<mutex>(), op.args[1].number));
}

static acpi_status op_release(operation &op)
{
    TRY(expect(op, kind::mutex));
    mutex *m = op.args[0].as<mutex>();

    if (m->lock.owner != running->outermost)
        return AE_AML_NOT_OWNER;
    if (m->lock.depth > 1)
        m->lock.release();
    else
        release_fully(m);
    return AE_OK;
}

static acpi_status take_signal(event &e, u64 timeout_ms)
{
    for (const u64 since = AcpiOsGetTimer(); !e.signals;)
        TRY(wait_a_moment(since, timeout_ms));
    e.signals--;
    return AE_OK;
}

static acpi_status op_wait(operation &op)
{
    TRY(expect(op, kind::event));
    return conclude_wait(op, take_signal(*op.args[0].as<event>(), op.args[1].number));
}

static acpi_status op_signal(operation &op)
{
    TRY(expect(op, kind::event));
    op.args[0].as<event>()->signals++;
    return AE_OK;
}

static acpi_status op_reset(operation &op)
{
    TRY(expect(op, kind::event));
    op.args[0].as<event>()->signals = 0;
    return AE_OK;
}

static acpi_status op_sleep(operation &op)
{
    return pause(op.args[0].number);
}

static acpi_status op_stall(operation &op)
{
    TRY(check_time());
    AcpiOsStall(u32(min(op.args[0].number, MAX_STALL_US)));
    return AE_OK;
}

// clang-format off
static constexpr opcode rows[] = {
    {0x5b21, "i",  op_stall},
    {0x5b22, "i",  op_sleep},
    {0x5b23, "sw", op_acquire},
    {0x5b27, "s",  op_release},
    {0x5b24, "s",  op_signal},
    {0x5b25, "si", op_wait},
    {0x5b26, "s",  op_reset},
};
// clang-format on
constinit const std::span<const opcode> sync_opcodes = rows;

} // namespace aml

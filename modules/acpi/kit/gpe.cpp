// General-purpose events. The interrupt only masks one; a thread runs its method, \_GPE._Lxx for a
// level or _Exx for an edge, and unmasks it again.

#include <zomek/common/string.h>

#include "evaluation.h"
#include "events.h"
#include "hardware.h"

namespace aml {

// An event whose method never quiets it would keep its thread, which outranks all programs, busy.
static constexpr u32 MAX_REFIRINGS = 100;

// A block is `size` status bytes followed by as many enable bytes.
struct gpe_block {
    u64 port;
    u32 size;
    u32 first_number;
};

// One event's bit in them.
struct gpe_bit {
    u64 status_port;
    u64 enable_port;
    u8 mask;
};

struct gpe {
    gpe *next = nullptr;
    u32 number = 0;
    gpe_bit bit{};
    bool is_level = false;
    node *method = nullptr;
    u32 refirings = 0; // how often in a row it was pending again when its method ended
};

static gpe *gpes; // those with a method; grows under an event_guard

static gpe_block block(u32 index)
{
    const acpi_fadt &fadt = AcpiGbl_FADT;
    const u64 port = block_port(fadt.gpe[index], fadt.x_gpe[index]);
    return {port, port ? fadt.gpe_length[index] / 2u : 0, index ? fadt.gpe1_base : 0u};
}

static gpe_bit bit_in(const gpe_block &b, u32 index)
{
    return {b.port + index / 8, b.port + b.size + index / 8, u8(1 << index % 8)};
}

static u8 read_byte(u64 port)
{
    u32 byte = 0;
    AcpiOsReadPort(port, &byte, 8);
    return u8(byte);
}

static void clear(const gpe_bit &bit)
{
    AcpiOsWritePort(bit.status_port, bit.mask, 8);
}

static void set_enabled(const gpe_bit &bit, bool enabled)
{
    const event_guard locked;
    const u8 others = read_byte(bit.enable_port) & ~bit.mask;
    AcpiOsWritePort(bit.enable_port, enabled ? others | bit.mask : others, 8);
}

void disable_all_gpes()
{
    for (const gpe_block &b : {block(0), block(1)}) {
        for (u32 i = 0; i < b.size; i++) {
            AcpiOsWritePort(b.port + b.size + i, 0, 8);
            AcpiOsWritePort(b.port + i, 0xff, 8);
        }
    }
}

void forget_gpes()
{
    while (gpes)
        destroy(std::exchange(gpes, gpes->next));
}

static gpe *find_gpe(u32 number)
{
    gpe *g = gpes;
    while (g && g->number != number)
        g = g->next;
    return g;
}

static void run_gpe_method(void *context)
{
    gpe &g = *static_cast<gpe *>(context);
    const interpreter_guard locked;

    value ignored;
    const acpi_status status = evaluate(g.method, ignored);
    if (g.is_level)
        clear(g.bit);

    const bool pending = read_byte(g.bit.status_port) & g.bit.mask;
    g.refirings = pending ? g.refirings + 1 : 0;

    if (status == AE_AML_TIMEOUT || (status && pending) || g.refirings > MAX_REFIRINGS)
        AcpiError("GPE %#x does not settle, and stays disabled\n", g.number);
    else
        set_enabled(g.bit, true);
}

static void dispatch(u32 number, const gpe_bit &bit)
{
    set_enabled(bit, false);
    announce_event(ACPI_EVENT_TYPE_GPE, number);

    // An edge is cleared first, so that one which comes while the method runs is not lost.
    gpe *g = find_gpe(number);
    if (!g || !g->is_level)
        clear(bit);

    if (!g || AcpiOsExecute(OSL_GPE_HANDLER, run_gpe_method, g))
        AcpiError("GPE %#x cannot be served, and stays disabled\n", number);
}

bool dispatch_gpes()
{
    bool handled = false;

    for (const gpe_block &b : {block(0), block(1)}) {
        for (u32 i = 0; i < b.size; i++) {
            const u8 enabled = read_byte(b.port + b.size + i);
            const u8 pending = enabled ? enabled & read_byte(b.port + i) : 0;

            for (u32 index = 8 * i; index < 8 * (i + 1); index++)
                if (pending & (1 << index % 8))
                    dispatch(b.first_number + index, bit_in(b, index));
            handled |= pending != 0;
        }
    }
    return handled;
}

static acpi_status enable_gpe(node *method, u32 number, bool is_level)
{
    for (const gpe_block &b : {block(0), block(1)}) {
        const u32 index = number - b.first_number;
        if (index >= 8 * b.size || find_gpe(number))
            continue;

        gpe *g = create<gpe>();
        if (!g)
            return AE_NO_MEMORY;

        *g = {gpes, number, bit_in(b, index), is_level, method};
        {
            const event_guard locked;
            gpes = g;
        }
        if (AcpiDbgLevel & ACPI_LV_EVENTS)
            AcpiOsPrintf("ACPI: GPE %#x goes to %s\n", number, path_text(method).c_str());
        set_enabled(g->bit, true);
    }
    return AE_OK;
}

} // namespace aml

using namespace aml;

acpi_status AcpiUpdateAllGpes()
{
    if (!events_started())
        return AE_NOT_EXIST;

    const interpreter_guard locked;
    end_startup();

    const node *scope = find_child(root, seg("_GPE"));
    if (!scope)
        return AE_NOT_EXIST;

    for (node *n = scope->first_child; n; n = n->next_sibling) {
        char name[sizeof(name_seg)];
        memcpy(name, &n->name, sizeof(name));
        const int high = digit_value(name[2]), low = digit_value(name[3]);

        if (n->content.type == kind::method && !n->temporary && name[0] == '_' &&
            (name[1] == 'L' || name[1] == 'E') && high >= 0 && low >= 0)
            TRY(enable_gpe(n, u32(16 * high + low), name[1] == 'L'));
    }
    return AE_OK;
}

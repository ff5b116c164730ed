/*
 * Carries out the operating system services that the kit calls, on one global machine made of maps
 * from address to byte, logs and a queue of jobs. install_tables lays the tables out in a block of
 * bytes at a fixed physical address and takes from the FADT which ports behave as status
 * registers; reset, called before it, empties both. The services then move bytes in those maps,
 * and tests read the same state to see what the kit did. Nothing runs by itself: jobs wait for
 * run_jobs, time passes in a counter, and misuse of a lock or semaphore aborts the process.
 */
#include "toy_machine.h"

#include "modules/acpi/kit/rsdp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace toy {

state machine;

// Where the tables lie: the RSDP first, at an address the BIOS could have used.
static constexpr u64 AREA_PADDR = 0xe0000;
static image area;

// A file that cannot be opened gives an empty image and no error; given as a FADT, that makes
// install_tables use the made-up one.
image read_file(const std::string &path)
{
    std::ifstream file{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{file}, {}};
}

static u8 sum_of(const u8 *data, size_t length)
{
    u8 sum = 0;
    for (size_t i = 0; i < length; i++)
        sum += data[i];
    return sum;
}

// Appends the bytes at a 16-byte boundary and returns their physical address.
static u64 place(const void *data, size_t length)
{
    area.resize((area.size() + 15) & ~size_t{15});
    const u64 paddr = AREA_PADDR + area.size();
    const auto *bytes = static_cast<const u8 *>(data);
    area.insert(area.end(), bytes, bytes + length);
    return paddr;
}

static u8 *at(u64 paddr)
{
    return area.data() + (paddr - AREA_PADDR);
}

static void fix_checksum(u64 paddr, size_t length, size_t checksum_offset)
{
    u8 *p = at(paddr);
    // The old checksum has to be out of the sum first. Bytes that add up to 0xf0 then get 0x10, so
    // that the whole is 0 modulo 256.
    p[checksum_offset] = 0;
    p[checksum_offset] = u8(-sum_of(p, length));
}

// The command that switches the chipset to ACPI mode, which then sets SCI_EN.
static struct {
    u64 command_port;
    u8 command;
    u64 control_port;
} acpi_enable;

// The ports of the registers whose bits are cleared by writing ones.
static std::vector<std::pair<u64, u32>> status_ports; // first port, and how many

u64 port_of(u32 legacy, const acpi_generic_address &extended)
{
    return extended.address && extended.space == ACPI_SPACE_IO ? extended.address : legacy;
}

// The machine that the FADT describes: its status registers, and what sets SCI_EN.
static void wire_up(const image &fadt_bytes)
{
    // Copied into a zeroed structure of full size, so fields beyond the end of a shorter FADT read
    // as zero.
    acpi_fadt f{};
    memcpy(&f, fadt_bytes.data(), std::min(fadt_bytes.size(), sizeof(f)));

    status_ports.clear();
    // Status registers fill the first half of a block and enables the second: a GPE block of 8
    // bytes has 4 status ports. An absent block is entered with port 0, which clears_on_write
    // passes over.
    for (u32 block = 0; block < 2; block++) {
        status_ports.emplace_back(port_of(f.pm1_event[block], f.x_pm1_event[block]),
                                  f.pm1_event_length / 2);
        status_ports.emplace_back(port_of(f.gpe[block], f.x_gpe[block]), f.gpe_length[block] / 2);
    }
    if (f.sleep_status.space == ACPI_SPACE_IO)
        status_ports.emplace_back(u64{f.sleep_status.address}, 1);

    acpi_enable = {f.smi_command_port, f.acpi_enable,
                   port_of(f.pm1_control[0], f.x_pm1_control[0])};
}

static acpi_fadt made_up_fadt()
{
    acpi_fadt f{};
    memcpy(f.header.signature, "FACP", 4);
    f.header.length = sizeof(f);
    f.header.revision = 5;
    f.sci_irq = SCI_IRQ;
    f.smi_command_port = SMI_COMMAND_PORT;
    f.acpi_enable = 0xf0;
    f.acpi_disable = 0xf1;
    f.pm1_event[0] = PM1A_EVENT_PORT;
    f.pm1_control[0] = PM1A_CONTROL_PORT;
    f.pm1_event_length = 4;
    f.gpe[0] = GPE0_PORT;
    f.gpe_length[0] = 8;
    f.flags = ACPI_FADT_RESET_REGISTER;
    f.reset_register = {.space = ACPI_SPACE_IO, .bit_width = 8, .address = 0xcf9};
    f.reset_value = 6;
    return f;
}

void install_tables(const image &dsdt, const std::vector<image> &others, const image &fadt)
{
    area.clear();

    // Placed blank and first, since AcpiOsGetRootPointer returns the start of the area, and filled
    // in last, when the address of the XSDT is known.
    aml::rsdp rsdp{};
    const u64 rsdp_paddr = place(&rsdp, sizeof(rsdp));

    struct [[gnu::packed]] {
        char signature[4] = {'F', 'A', 'C', 'S'};
        u32 length = 64;
        u8 rest[56] = {};
    } facs;
    const u64 facs_paddr = place(&facs, sizeof(facs));
    const u64 dsdt_paddr = place(dsdt.data(), dsdt.size());

    image fadt_bytes = fadt;
    if (fadt_bytes.empty()) {
        const acpi_fadt made = made_up_fadt();
        fadt_bytes.assign(reinterpret_cast<const u8 *>(&made),
                          reinterpret_cast<const u8 *>(&made) + sizeof(made));
    }
    const u64 fadt_paddr = place(fadt_bytes.data(), fadt_bytes.size());
    // Points into the area, a vector that may move when it grows, so it must not be used once
    // another table is placed below.
    auto *f = reinterpret_cast<acpi_fadt *>(at(fadt_paddr));
    // Shorter FADTs end before these fields, and writing them would run past the table. Where
    // x_facs exists it is zeroed, which leaves the 32-bit facs as the address.
    constexpr size_t X_FACS_END = offsetof(acpi_fadt, x_facs) + 8;
    constexpr size_t X_DSDT_END = offsetof(acpi_fadt, x_dsdt) + 8;
    f->facs = u32(facs_paddr);
    f->dsdt = u32(dsdt_paddr);
    if (fadt_bytes.size() >= X_FACS_END)
        f->x_facs = 0;
    if (fadt_bytes.size() >= X_DSDT_END)
        f->x_dsdt = dsdt_paddr;
    fix_checksum(fadt_paddr, fadt_bytes.size(), offsetof(acpi_table_header, checksum));
    wire_up(fadt_bytes);

    // The DSDT is not listed, as the FADT leads to it.
    std::vector<u64> entries{fadt_paddr};
    for (const image &table : others)
        entries.push_back(place(table.data(), table.size()));

    acpi_table_header xsdt{{'X', 'S', 'D', 'T'}};
    xsdt.length = u32(sizeof(xsdt) + 8 * entries.size());
    xsdt.revision = 1;
    image xsdt_bytes(reinterpret_cast<const u8 *>(&xsdt),
                     reinterpret_cast<const u8 *>(&xsdt) + sizeof(xsdt));
    for (const u64 entry : entries)
        xsdt_bytes.insert(xsdt_bytes.end(), reinterpret_cast<const u8 *>(&entry),
                          reinterpret_cast<const u8 *>(&entry) + sizeof(entry));
    const u64 xsdt_paddr = place(xsdt_bytes.data(), xsdt_bytes.size());
    fix_checksum(xsdt_paddr, xsdt.length, offsetof(acpi_table_header, checksum));

    memcpy(rsdp.signature, "RSD PTR ", 8);
    rsdp.revision = 2;
    rsdp.length = sizeof(rsdp);
    rsdp.xsdt = xsdt_paddr;
    memcpy(at(rsdp_paddr), &rsdp, sizeof(rsdp));
    // The first sum covers the bytes before length, the second the whole structure including the
    // first checksum, so the order of these two matters.
    fix_checksum(rsdp_paddr, offsetof(aml::rsdp, length), offsetof(aml::rsdp, checksum));
    fix_checksum(rsdp_paddr, sizeof(rsdp), offsetof(aml::rsdp, extended_checksum));
}

void reset()
{
    // live_blocks is not reset: it goes down through AcpiOsFree, so a block left by one run still
    // shows in later checks.
    area.clear();
    machine.memory.clear();
    machine.ports.clear();
    machine.pci.clear();
    machine.output.clear();
    machine.port_writes.clear();
    machine.jobs.clear();
    machine.job_contexts.clear();
    machine.sci = nullptr;
    machine.slept_ms = 0;
    machine.ms_per_timer_read = 0;
    acpi_enable = {};
    status_ports.clear();
}

void run_jobs()
{
    while (!machine.jobs.empty()) {
        auto *job = machine.jobs.front();
        void *context = machine.job_contexts.front();
        // Both entries go before the call, because the job may queue more; the loop runs those as
        // well.
        machine.jobs.erase(machine.jobs.begin());
        machine.job_contexts.erase(machine.job_contexts.begin());
        job(context);
    }
}

std::string take_output()
{
    return std::exchange(machine.output, {});
}

static bool in_area(u64 paddr, size_t length)
{
    // Compares by subtraction, so that a large paddr plus length cannot wrap round. A range that
    // lies partly outside is not in the area.
    return paddr >= AREA_PADDR && paddr - AREA_PADDR <= area.size() &&
           length <= area.size() - (paddr - AREA_PADDR);
}

static u64 read_bytes(std::map<u64, u8> &space, u64 address, u32 width)
{
    u64 value = 0;
    for (u32 i = 0; i < width / 8; i++) {
        // Uses find rather than [], so that reading an unset byte gives 0 without creating a cell.
        // Bytes combine low first: 0x0d, 0xf0 read as 0xf00d.
        const auto found = space.find(address + i);
        value |= u64(found == space.end() ? 0 : found->second) << (8 * i);
    }
    return value;
}

static void write_bytes(std::map<u64, u8> &space, u64 address, u64 value, u32 width)
{
    for (u32 i = 0; i < width / 8; i++)
        space[address + i] = u8(value >> (8 * i));
}

// A misuse of the services that a real system would not survive.
static void check(bool truth, const char *what)
{
    if (!truth) {
        fprintf(stderr, "toy machine: %s\n", what);
        abort();
    }
}

static bool valid_width(u32 width)
{
    return width == 8 || width == 16 || width == 32 || width == 64;
}

u64 read_port(u64 port, u32 width)
{
    return read_bytes(machine.ports, port, width);
}

} // namespace toy

using namespace toy;

acpi_status AcpiOsInitialize()
{
    return AE_OK;
}

acpi_status AcpiOsTerminate()
{
    return AE_OK;
}

u64 AcpiOsGetRootPointer()
{
    return area.empty() ? 0 : AREA_PADDR;
}

acpi_status AcpiOsPredefinedOverride(const char *, const char **text)
{
    *text = nullptr;
    return AE_OK;
}

acpi_status AcpiOsTableOverride(const acpi_table_header *, const acpi_table_header **other)
{
    *other = nullptr;
    return AE_OK;
}

acpi_status AcpiOsPhysicalTableOverride(const acpi_table_header *, u64 *paddr, u32 *length)
{
    *paddr = 0;
    *length = 0;
    return AE_NOT_FOUND;
}

void *AcpiOsAllocate(size_t size)
{
    void *block = malloc(size);
    // A failed allocation is not counted, nor is a free of null, so the count returns to 0 once
    // each block has been freed.
    if (block)
        machine.live_blocks++;
    return block;
}

void AcpiOsFree(void *block)
{
    if (block)
        machine.live_blocks--;
    free(block);
}

// Only the tables are memory that can be mapped; the rest of the address space is devices.
void *AcpiOsMapMemory(u64 paddr, size_t length)
{
    return length && in_area(paddr, length) ? at(paddr) : nullptr;
}

void AcpiOsUnmapMemory(const void *, size_t) {}

acpi_status AcpiOsGetPhysicalAddress(const void *vaddr, u64 *paddr)
{
    const auto *p = static_cast<const u8 *>(vaddr);
    if (p < area.data() || p >= area.data() + area.size())
        return AE_ERROR;
    *paddr = AREA_PADDR + u64(p - area.data());
    return AE_OK;
}

bool AcpiOsReadable(const void *, size_t)
{
    return true;
}

bool AcpiOsWritable(const void *, size_t)
{
    return true;
}

acpi_status AcpiOsReadMemory(u64 paddr, u64 *value, u32 width)
{
    if (!valid_width(width))
        return AE_BAD_PARAMETER;
    // Tables are read where they lie. The value is zeroed first because memcpy fills just the low
    // bytes on a little-endian host.
    if (in_area(paddr, width / 8)) {
        *value = 0;
        memcpy(value, at(paddr), width / 8);
    } else {
        *value = read_bytes(machine.memory, paddr, width);
    }
    return AE_OK;
}

acpi_status AcpiOsWriteMemory(u64 paddr, u64 value, u32 width)
{
    if (!valid_width(width))
        return AE_BAD_PARAMETER;
    if (in_area(paddr, width / 8))
        memcpy(at(paddr), &value, width / 8);
    else
        write_bytes(machine.memory, paddr, value, width);
    return AE_OK;
}

// Status registers are cleared by writing ones; the SMI command port switches to ACPI mode.
static bool clears_on_write(u64 port)
{
    for (const auto &[first, count] : status_ports)
        if (first && port >= first && port - first < count)
            return true;
    return false;
}

acpi_status AcpiOsReadPort(u64 port, u32 *value, u32 width)
{
    if (port > 0xffff || !valid_width(width) || width == 64)
        return AE_BAD_PARAMETER;
    *value = u32(read_bytes(machine.ports, port, width));
    return AE_OK;
}

acpi_status AcpiOsWritePort(u64 port, u32 value, u32 width)
{
    if (port > 0xffff || !valid_width(width) || width == 64)
        return AE_BAD_PARAMETER;

    // The tests compare these texts exactly, such as W16 0x604=0x3401. A value of 0 is printed
    // without the prefix, as in W8 0x70=0, since # adds none to zero.
    char text[64];
    snprintf(text, sizeof(text), "W%u %#llx=%#x", width, (unsigned long long)port, value);
    machine.port_writes.push_back(text);

    // Goes byte by byte, since one write can span status ports and others. Writing 0x04 to a
    // status byte of 0x24 leaves 0x20.
    for (u32 i = 0; i < width / 8; i++) {
        const u8 byte = u8(value >> (8 * i));
        u8 &cell = machine.ports[port + i];
        cell = clears_on_write(port + i) ? cell & ~byte : byte;
    }
    // Plays the chipset's part: the ACPI enable command sets SCI_EN, bit 0 of PM1a control, at
    // once, so the next read of that port shows the mode switched.
    if (port == acpi_enable.command_port && value == acpi_enable.command && width == 8)
        machine.ports[acpi_enable.control_port] |= 1;
    return AE_OK;
}

acpi_status AcpiOsReadPciConfiguration(const acpi_pci_id *id, u32 reg, u64 *value, u32 width)
{
    if (!valid_width(width) || width == 64)
        return AE_BAD_PARAMETER;
    *value = read_bytes(machine.pci, state::address(*id, reg), width);
    return AE_OK;
}

acpi_status AcpiOsWritePciConfiguration(const acpi_pci_id *id, u32 reg, u64 value, u32 width)
{
    if (!valid_width(width) || width == 64)
        return AE_BAD_PARAMETER;
    write_bytes(machine.pci, state::address(*id, reg), value, width);
    return AE_OK;
}

acpi_status AcpiOsInstallInterruptHandler(u32 irq, acpi_interrupt_handler handler, void *context)
{
    if (irq != SCI_IRQ || machine.sci)
        return AE_BAD_PARAMETER;
    machine.sci = handler;
    machine.sci_context = context;
    return AE_OK;
}

acpi_status AcpiOsRemoveInterruptHandler(u32, acpi_interrupt_handler handler)
{
    if (handler != machine.sci)
        return AE_BAD_PARAMETER;
    machine.sci = nullptr;
    return AE_OK;
}

acpi_status AcpiOsEnterSleep(u8, u32, u32)
{
    return AE_OK;
}

acpi_status AcpiOsCreateLock(acpi_spinlock *out)
{
    *out = new int{};
    return AE_OK;
}

void AcpiOsDeleteLock(acpi_spinlock lock)
{
    delete static_cast<int *>(lock);
}

ulong AcpiOsAcquireLock(acpi_spinlock lock)
{
    // The int counts holders. It must be 0 before taking and 0 again after release, so with one
    // thread a nested take, which would hang on a real system, aborts.
    check((*static_cast<int *>(lock))++ == 0, "a lock taken twice");
    return 0;
}

void AcpiOsReleaseLock(acpi_spinlock lock, ulong)
{
    check(--*static_cast<int *>(lock) == 0, "a lock released twice");
}

// Waiting and signalling both test before they change units, so neither takes it below 0 or above
// max_units.
struct semaphore {
    u32 units, max_units;
};

acpi_status AcpiOsCreateSemaphore(u32 max_units, u32 initial_units, acpi_semaphore *out)
{
    *out = new semaphore{initial_units, max_units};
    return AE_OK;
}

acpi_status AcpiOsDeleteSemaphore(acpi_semaphore sem)
{
    delete static_cast<semaphore *>(sem);
    return AE_OK;
}

static u64 now_in_timer_units()
{
    using namespace std::chrono;
    const auto since = steady_clock::now().time_since_epoch();
    // Microseconds times 10 are units of 100 ns, so 1 ms is 10000.
    return u64(duration_cast<microseconds>(since).count()) * 10;
}

// There is only one thread, so a semaphore that is not free stays so: waiting is only a timeout.
acpi_status AcpiOsWaitSemaphore(acpi_semaphore sem, u32 units, u16 timeout_ms)
{
    auto *s = static_cast<semaphore *>(sem);
    if (s->units >= units) {
        s->units -= units;
        return AE_OK;
    }
    // Nobody could signal it, so an endless wait aborts. A finite one is added to slept_ms without
    // waiting and reported as AE_TIME.
    check(timeout_ms != ACPI_WAIT_FOREVER, "a wait that can never end");
    machine.slept_ms += timeout_ms;
    return AE_TIME;
}

acpi_status AcpiOsSignalSemaphore(acpi_semaphore sem, u32 units)
{
    auto *s = static_cast<semaphore *>(sem);
    check(s->units + units <= s->max_units, "a semaphore signalled beyond its maximum");
    s->units += units;
    return AE_OK;
}

void AcpiOsSleep(u64 ms)
{
    machine.slept_ms += ms;
}

void AcpiOsStall(u32 us)
{
    // Whole milliseconds: 2500 us add 2, and a stall below 1000 us adds nothing.
    machine.slept_ms += us / 1000;
}

u64 AcpiOsGetTimer()
{
    // Added before the value is formed, so a loop that just reads the timer sees time pass. The
    // result is real time plus the simulated sleep.
    machine.slept_ms += machine.ms_per_timer_read;
    return now_in_timer_units() + machine.slept_ms * ACPI_TIMER_PER_MS;
}

u64 AcpiOsGetThreadId()
{
    return 1;
}

acpi_status AcpiOsExecute(acpi_execute_type type, void (*function)(void *), void *context)
{
    if (!function || type >= OSL_DEBUGGER_MAIN_THREAD)
        return AE_BAD_PARAMETER;
    // The two lists run in parallel, one context for each function, and have to grow and shrink
    // together. Nothing runs here, so a caller in the interrupt handler gets back before its job
    // starts.
    machine.jobs.push_back(function);
    machine.job_contexts.push_back(context);
    return AE_OK;
}

void AcpiOsWaitEventsComplete()
{
    run_jobs();
}

void AcpiOsPrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    AcpiOsVprintf(format, args);
    va_end(args);
}

void AcpiOsVprintf(const char *format, va_list args)
{
    // Text beyond 511 characters of one message is cut off, its newline included.
    char text[512];
    vsnprintf(text, sizeof(text), format, args);
    machine.output += text;
}

void AcpiOsRedirectOutput(void *) {}

acpi_status AcpiOsSignal(u32 function, const void *)
{
    machine.output += function == ACPI_SIGNAL_FATAL ? "<fatal>\n" : "<breakpoint>\n";
    return AE_OK;
}

acpi_status AcpiOsInitializeDebugger()
{
    // There is no debugger here; the services for its commands below answer AE_SUPPORT as well.
    return AE_SUPPORT;
}

void AcpiOsTerminateDebugger() {}

void AcpiOsTracePoint(u32, bool, const u8 *, const char *) {}

acpi_status AcpiOsGetLine(char *, u32, u32 *)
{
    return AE_SUPPORT;
}

acpi_status AcpiOsWaitCommandReady()
{
    return AE_SUPPORT;
}

acpi_status AcpiOsNotifyCommandComplete()
{
    return AE_SUPPORT;
}

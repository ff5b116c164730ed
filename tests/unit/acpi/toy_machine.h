// A machine for the ACPI kit to run on: its services, answered from memory on the host.
//
// Physical memory holds the firmware's tables, which alone can be mapped; elsewhere it is a sparse
// array of bytes that reads as 0 until written. I/O ports and PCI configuration space are the
// same, except that ones written to a status register clear its bits. Time passes as on the host's
// clock, and a sleep or a stall only moves the clock on.

#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <zomek/modules/acpi_os.h>

namespace toy {

using image = std::vector<u8>;

// The file's bytes; empty if it cannot be read.
image read_file(const std::string &path);

// Puts the tables behind an RSDP, with an XSDT that lists the FADT and the others, and a FACS.
// A FADT is made up when none is given, with its registers at the ports below. The FADT's own
// pointers to a DSDT and FACS are replaced.
void install_tables(const image &dsdt, const std::vector<image> &others, const image &fadt = {});

// Where the FADT gives a register block both ways, the chipset answers at the extended address.
u64 port_of(u32 legacy, const acpi_generic_address &extended);

constexpr u16 PM1A_EVENT_PORT = 0x600;
constexpr u16 PM1A_CONTROL_PORT = 0x604;
constexpr u16 GPE0_PORT = 0x620; // 4 bytes of status, then 4 of enables
constexpr u16 SMI_COMMAND_PORT = 0xb2;
constexpr u8 SCI_IRQ = 9;

// Everything the kit has done to the machine, and what it will find there.
struct state {
    std::map<u64, u8> memory;
    std::map<u64, u8> ports;
    std::map<u64, u8> pci; // by segment, bus, device, function and register, as in address()

    std::string output;                   // what the kit printed
    std::vector<std::string> port_writes; // "W16 0x604=0x2001"
    std::vector<void (*)(void *)> jobs;   // queued by AcpiOsExecute, with their contexts
    std::vector<void *> job_contexts;
    acpi_interrupt_handler sci = nullptr;
    void *sci_context = nullptr;
    u64 slept_ms = 0;
    u64 ms_per_timer_read = 0; // makes time fly
    u32 live_blocks = 0;       // from AcpiOsAllocate

    static u64 address(const acpi_pci_id &id, u32 reg)
    {
        return u64(id.segment) << 40 | u64(id.bus) << 32 | u64(id.device) << 24 |
               u64(id.function) << 16 | reg;
    }
};

extern state machine;

// What a port holds now.
u64 read_port(u64 port, u32 width);

// Forgets everything, tables included.
void reset();

// Runs what AcpiOsExecute queued, until nothing is left.
void run_jobs();

// The output since the last call.
std::string take_output();

} // namespace toy

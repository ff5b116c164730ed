// The kit on tables of our own, in tables/*.asl: what the interpreter computes, what it does to
// the hardware, and how it survives firmware gone wrong.

#include <gtest/gtest.h>

#include <cstring>
#include <variant>

#include "toy_machine.h"

// Builds AML tables, from compiled files or from bytes given here, installs them in the toy
// machine and checks what the kit returns, prints and leaves in ports, memory and PCI space. The
// fixtures carry each test through one cycle: load resets the machine and brings the kit up to
// loaded tables, start goes on to events and objects where a test needs them, and unload
// terminates it and looks for leaked blocks. The machine is one global, as are the records kept by
// the handlers, so a test clears a log before the step it checks. Deferred work waits for
// toy::run_jobs.
static toy::image test_table(const char *name)
{
    const toy::image table = toy::read_file(std::string(TEST_TABLES "/") + name + ".aml");
    EXPECT_FALSE(table.empty()) << name;
    return table;
}

// A table with the statements given in AML, for what no compiler would write.
static toy::image raw_table(const char *signature, u8 revision, const toy::image &body)
{
    // The checksum stays zero, and install_tables corrects sums in the FADT, XSDT and RSDP alone,
    // so such a table is loaded with whatever sum its bytes give.
    acpi_table_header header{};
    memcpy(header.signature, signature, 4);
    header.length = u32(sizeof(header) + body.size());
    header.revision = revision;
    toy::image table(reinterpret_cast<const u8 *>(&header),
                     reinterpret_cast<const u8 *>(&header) + sizeof(header));
    table.insert(table.end(), body.begin(), body.end());
    return table;
}

class Kit : public testing::Test {
protected:
    // The reset has to precede install_tables, since it clears the area where the tables are
    // placed. An ASSERT leaves this function but not a test body that called it, and loaded_ is
    // set last, so after a failed step unload does nothing.
    void load(const toy::image &dsdt, const std::vector<toy::image> &others = {},
              const toy::image &fadt = {})
    {
        unload();
        toy::reset();
        toy::install_tables(dsdt, others, fadt);
        ASSERT_EQ(AcpiInitializeSubsystem(), AE_OK);
        ASSERT_EQ(AcpiInitializeTables(), AE_OK);
        ASSERT_EQ(AcpiLoadTables(), AE_OK);
        loaded_ = true;
    }

    void unload()
    {
        if (!std::exchange(loaded_, false))
            return;
        AcpiTerminate();
        // AcpiOsAllocate and AcpiOsFree keep this count, so an evaluated object that a test does
        // not free fails here too.
        EXPECT_EQ(toy::machine.live_blocks, 0u) << "blocks left after AcpiTerminate";
    }

    void start()
    {
        // The machine tests call these two the other way round, so the kit has to start in either
        // order.
        ASSERT_EQ(AcpiEnableSubsystem(), AE_OK);
        ASSERT_EQ(AcpiInitializeObjects(), AE_OK);
    }

    void TearDown() override { unload(); }

    // The result of a path, as an integer or as the bytes of a string or buffer.
    using result = std::variant<acpi_status, u64, std::string, toy::image>;

    // A status other than AE_OK comes back as the acpi_status alternative, and then no object is
    // taken to exist. Otherwise the bytes are copied out before the object is freed, with
    // object->length as the bound, so zeros within a string survive.
    static result evaluate(const char *path)
    {
        acpi_object *object = nullptr;
        if (const acpi_status status = AcpiEvaluateObject(nullptr, path, &object))
            return status;

        result r;
        if (object->type == ACPI_TYPE_INTEGER)
            r = object->integer;
        else if (object->type == ACPI_TYPE_STRING)
            r = std::string(object->string, object->length);
        else if (object->type == ACPI_TYPE_BUFFER)
            r = toy::image(object->buffer, object->buffer + object->length);
        else
            r = acpi_status(~0u - object->type); // a type that no row expects
        AcpiOsFree(object);
        return r;
    }

    // A wrong type is recorded as a failure and then read as 0, so a test that expects 0 cannot
    // pass by mistake.
    static u64 integer(const char *path)
    {
        const result r = evaluate(path);
        EXPECT_TRUE(std::holds_alternative<u64>(r)) << path;
        return std::holds_alternative<u64>(r) ? std::get<u64>(r) : 0;
    }

    // Looks for one exact entry in the log since it was last cleared, in the form AcpiOsWritePort
    // gives it: width, port and value, as in W8 0xcf9=0x6.
    static bool wrote_port(const std::string &write)
    {
        for (const std::string &w : toy::machine.port_writes)
            if (w == write)
                return true;
        return false;
    }

private:
    bool loaded_ = false;
};

class Features : public Kit {
protected:
    // With no FADT given, install_tables makes one up. A failed ASSERT in load counts as a fatal
    // failure of SetUp, and googletest then skips the test body.
    void SetUp() override { load(test_table("features"), {test_table("late")}); }
};

TEST_F(Features, Evaluations)
{
    EXPECT_EQ(toy::take_output(), "") << "messages at load";

    // The copy at 0x20000000 lies outside the table area, so reads reach it through
    // AcpiOsReadMemory, while AcpiOsMapMemory returns null for it.
    const toy::image dynamic = test_table("dynamic");
    for (u32 i = 0; i < dynamic.size(); i++)
        toy::machine.memory[0x20000000 + i] = dynamic[i];

    using bytes = toy::image;
    // The variant compares the kind of result before its value, so the integer 0 is not equal to a
    // status of 0. That is why the rows spell out u64, acpi_status, std::string or bytes.
    const struct {
        const char *path;
        result expected;
    } rows[] = {
        // Names, scopes, aliases, externals and code at table level
        {"\\INT1", u64{0x1234}},
        {"\\TALS", u64{7}},
        {"\\TLAT", u64{9}},
        {"\\TSCP", u64{7 + 0x1234}},
        {"\\TLV1", u64{5}},
        {"\\TLV2", acpi_status{AE_NOT_FOUND}},
        {"\\FLAG", u64{0x1235}},
        {"\\_SB.LATE", u64{9}},

        // Methods and control flow
        {"\\TFAC", u64{3628800}},
        {"\\TLOP", u64{2 + 4 + 6 + 8 + 10}},
        {"\\TEL1", std::string("one")},
        {"\\TEL3", std::string("many")},

        // Integers of 64 bits
        {"\\T64A", u64{0x100000000}},
        {"\\T64B", ~u64{0}},
        {"\\TDIV", u64{14 * 1000 + 2}},
        {"\\TBIT", u64{0x0a0808}},

        // Strings, buffers and conversions
        {"\\TCAT", std::string("abcd")},
        {"\\TDEC", std::string("1234")},
        {"\\TMID", std::string("bcd")},
        {"\\TTOI", u64{0x20 + 17}},
        {"\\TTOS", std::string("AB")},
        {"\\TTOB", bytes{'A', 'B', 0}},
        {"\\TIMP", u64{0x11}},
        {"\\TSIZ", u64{43}},
        {"\\TCMP", ~u64{0}},
        {"\\TBUF", u64{0x04030201 + 0x80 + (u64{0x0a} << 32)}},
        {"\\BUF0", bytes{1, 2, 3, 4, 0xbc, 0x0a, 0, 0x80}},

        // Packages and references
        {"\\TPKG", u64{5}},
        {"\\TIDX", std::string("two")},
        {"\\TREF", u64{0x1234}},
        {"\\TBYR", u64{42}},
        {"\\TELM", u64{9 + 4 * 100}},
        {"\\TCPY", u64{ACPI_TYPE_STRING}},

        // Synchronization and the system
        {"\\TMTX", u64{0}},
        {"\\TEVT", ~u64{0}},
        {"\\TOSI", u64{1 | 4}},
        {"\\TGLK", u64{0}},
        {"\\TLOD", u64{0x77}},

        // Failures are statuses
        {"\\TDEP", acpi_status{AE_AML_TOO_DEEP}},
        {"\\TDV0", acpi_status{AE_AML_DIVIDE_BY_ZERO}},
        {"\\TOOB", acpi_status{AE_AML_OUT_OF_BOUNDS}},
        {"\\TNOH", acpi_status{AE_AML_NO_REGION_HANDLER}},
        {"\\NONE", acpi_status{AE_NOT_FOUND}},
    };

    // The rows run in order on one loaded namespace, with no reload between them, so what one
    // method stores is there for the next. EXPECT lets the rows after a failing one still run.
    for (const auto &row : rows) {
        const result got = evaluate(row.path);
        EXPECT_EQ(got, row.expected) << row.path;
    }
}

TEST_F(Features, PackagesFindNamesDeclaredLater)
{
    acpi_object *package = nullptr;
    ASSERT_EQ(AcpiEvaluateObject(nullptr, "\\PKGL", &package), AE_OK);
    ASSERT_EQ(package->type, ACPI_TYPE_PACKAGE);
    ASSERT_EQ(package->length, 2u);
    EXPECT_EQ(package->elements[0].type, ACPI_TYPE_INTEGER);
    EXPECT_EQ(package->elements[0].integer, 9u);
    EXPECT_EQ(package->elements[1].integer, 0x1234u);
    AcpiOsFree(package);
}

TEST_F(Features, FailuresAreReported)
{
    for (const char *path : {"\\TDEP", "\\TDV0", "\\TNOH"}) {
        evaluate(path);
        const std::string output = toy::take_output();
        EXPECT_NE(output.find("ACPI: error: AE_AML_"), std::string::npos) << path << ": " << output;
    }
}

TEST_F(Features, LoopsEndWhenTheirTimeIsUp)
{
    // Each reading of the timer now moves the clock on by 1 ms, so the loop's time runs out after
    // a number of readings rather than after a real wait. The next reset sets it back to 0.
    toy::machine.ms_per_timer_read = 1;
    EXPECT_EQ(evaluate("\\HANG"), result{acpi_status{AE_AML_TIMEOUT}});
    EXPECT_NE(toy::take_output().find("AE_AML_TIMEOUT in \\HANG"), std::string::npos);
}

TEST_F(Features, SleepAndStallTakeTheirTime)
{
    // AcpiOsSleep and AcpiOsStall return at once and add to slept_ms, which the timer includes, so
    // the method sees 100 ms pass. Both checks are lower bounds, as the timer also follows the
    // real clock.
    const u64 before = toy::machine.slept_ms;
    EXPECT_GE(integer("\\TSLP"), 100u * ACPI_TIMER_PER_MS);
    EXPECT_GE(toy::machine.slept_ms - before, 100u);
}

TEST_F(Features, RegionsReachTheirSpaces)
{
    // The value read, 0x3456, lies low byte first at offsets 1 and 2 as 0x56, 0x34, between the
    // bytes 0x12 and 0xf0.
    EXPECT_EQ(integer("\\TMEM"), 0x3456u);
    const u8 memory[] = {0x12, 0x56, 0x34, 0xf0};
    for (u32 i = 0; i < sizeof(memory); i++)
        EXPECT_EQ(toy::machine.memory[0x10000000 + i], memory[i]) << i;

    // An index field writes the index, then moves the data.
    toy::machine.port_writes.clear();
    // The third write sets the index again before the value is read back; reads are not logged.
    // The list is compared whole, so an extra write or another order fails.
    EXPECT_EQ(integer("\\TIDF"), 0xabu);
    EXPECT_EQ(toy::machine.port_writes,
              (std::vector<std::string>{"W8 0x70=0x11", "W8 0x71=0xab", "W8 0x70=0x11"}));

    // A bank field selects its bank first.
    EXPECT_EQ(integer("\\TBNK"), 2u);
    EXPECT_EQ(toy::machine.ports[0x81], 0x5a);

    // Configuration space is that of the device's _ADR on the bus of the host bridge's _BBN.
    EXPECT_EQ(integer("\\TPCI"), 0xcafef00du);
    const acpi_pci_id id{0, 2, 3, 1};
    // Low byte first: 0xcafef00d puts 0x0d at 0x40 and 0xca at 0x43, and 0x44 starts what follows
    // it.
    EXPECT_EQ(toy::machine.pci[toy::state::address(id, 0x40)], 0x0d);
    EXPECT_EQ(toy::machine.pci[toy::state::address(id, 0x43)], 0xca);
    EXPECT_EQ(toy::machine.pci[toy::state::address(id, 0x44)], 0x77);
}

TEST_F(Features, StartUpRunsRegAndIniByStatus)
{
    start();
    EXPECT_TRUE(wrote_port("W8 0xb2=0xf0")) << "the ACPI mode command";
    EXPECT_EQ(integer("\\REGC"), 1u);
    EXPECT_EQ(integer("\\INIC"), 4u | 8u);
}

// At file scope because the kit takes a plain function as handler. It lasts across tests, so they
// clear it before counting.
static std::vector<std::pair<acpi_handle, u32>> notifications;

static void record_notification(acpi_handle device, u32 value, void *)
{
    notifications.emplace_back(device, value);
}

static int power_button_presses;

static int on_power_button(void *)
{
    power_button_presses++;
    return ACPI_INTERRUPT_HANDLED;
}

TEST_F(Features, NotifyReachesTheHandlerLater)
{
    acpi_handle device;
    ASSERT_EQ(AcpiGetHandle(nullptr, "\\_SB.DEV1", &device), AE_OK);
    ASSERT_EQ(AcpiInstallNotifyHandler(device, ACPI_DEVICE_NOTIFY, record_notification, nullptr),
              AE_OK);

    notifications.clear();
    // Running the method queues the notification through AcpiOsExecute; the handler gets it in
    // run_jobs, not from inside the evaluation.
    evaluate("\\TNTF");
    EXPECT_TRUE(notifications.empty());
    toy::run_jobs();
    EXPECT_EQ(notifications, (std::vector<std::pair<acpi_handle, u32>>{{device, 0x80}}));
}

TEST_F(Features, TheSciServesGpesAndFixedEvents)
{
    start();
    acpi_handle device;
    ASSERT_EQ(AcpiGetHandle(nullptr, "\\_SB.DEV1", &device), AE_OK);
    ASSERT_EQ(AcpiInstallNotifyHandler(device, ACPI_ALL_NOTIFY, record_notification, nullptr),
              AE_OK);
    ASSERT_EQ(AcpiUpdateAllGpes(), AE_OK);
    // The made-up GPE block is 8 bytes long, status in the first 4 and enable bits in the last 4,
    // so +4 reads the enables: 1 << 2 | 1 << 5 is 0x24.
    EXPECT_EQ(toy::read_port(toy::GPE0_PORT + 4, 8), 1u << 2 | 1u << 5);
    ASSERT_EQ(AcpiInstallFixedEventHandler(ACPI_EVENT_POWER_BUTTON, on_power_button, nullptr),
              AE_OK);
    ASSERT_TRUE(toy::machine.sci);
    // Nothing in the toy raises interrupts, so a test sets status bits and calls the installed
    // handler itself.
    const auto interrupt = [] { return toy::machine.sci(toy::machine.sci_context); };

    EXPECT_EQ(interrupt(), ACPI_INTERRUPT_NOT_HANDLED);

    // A level event stays masked until its method has run, and is cleared after it.
    notifications.clear();
    // Set straight in the cell, because a write through AcpiOsWritePort would clear the bit
    // instead.
    toy::machine.ports[toy::GPE0_PORT] = 1 << 2;
    EXPECT_EQ(interrupt(), ACPI_INTERRUPT_HANDLED);
    EXPECT_EQ(toy::read_port(toy::GPE0_PORT + 4, 8), 1u << 5);
    toy::run_jobs();
    EXPECT_EQ(notifications, (std::vector<std::pair<acpi_handle, u32>>{{device, 0x81}}));
    EXPECT_EQ(toy::read_port(toy::GPE0_PORT, 8), 0u);
    EXPECT_EQ(toy::read_port(toy::GPE0_PORT + 4, 8), 1u << 2 | 1u << 5);

    toy::machine.ports[toy::GPE0_PORT] = 1 << 5;
    EXPECT_EQ(interrupt(), ACPI_INTERRUPT_HANDLED);
    toy::run_jobs();
    EXPECT_EQ(integer("\\GPEC"), 1u);

    // The power button, which its handler sees in the interrupt.
    power_button_presses = 0;
    toy::machine.ports[toy::PM1A_EVENT_PORT + 1] = 1; // status bit 8
    EXPECT_EQ(interrupt(), ACPI_INTERRUPT_HANDLED);
    EXPECT_EQ(power_button_presses, 1);
    EXPECT_EQ(toy::read_port(toy::PM1A_EVENT_PORT, 16), 0u);
    EXPECT_EQ(interrupt(), ACPI_INTERRUPT_NOT_HANDLED);
}

// Until a start has succeeded there is nothing for them to lock, and what the last start made is
// gone; several machines run in one process.
TEST_F(Features, EventsWaitForTheStart)
{
    const auto on_event = [](u32, acpi_handle, u32, void *) {};
    EXPECT_EQ(AcpiUpdateAllGpes(), AE_NOT_EXIST);
    EXPECT_EQ(AcpiInstallGlobalEventHandler(on_event, nullptr), AE_NOT_EXIST);
    EXPECT_EQ(AcpiInstallFixedEventHandler(ACPI_EVENT_POWER_BUTTON, on_power_button, nullptr),
              AE_NOT_EXIST);

    start();
    EXPECT_EQ(AcpiUpdateAllGpes(), AE_OK);
    EXPECT_EQ(toy::read_port(toy::GPE0_PORT + 4, 8), 1u << 2 | 1u << 5);
}

TEST_F(Features, SoftOffAndReset)
{
    start();
    // Entering a state needs a preparation that succeeded, and one preparation serves one entry:
    // the second AcpiEnterSleepState below is refused.
    ASSERT_EQ(AcpiEnterSleepStatePrep(ACPI_STATE_S5), AE_OK);
    EXPECT_EQ(integer("\\PTSV"), 5u);

    toy::machine.port_writes.clear();
    // The toy does not turn off, so control comes back and the kit reports no response. The value
    // is 5 << 10 = 0x1400, 1 << 13 = 0x2000 and SCI_EN = 1, together 0x3401.
    EXPECT_EQ(AcpiEnterSleepState(ACPI_STATE_S5), AE_NO_HARDWARE_RESPONSE);
    EXPECT_TRUE(wrote_port("W16 0x604=0x3401")) << "SLP_TYP 5 and SLP_EN, SCI_EN kept";
    EXPECT_EQ(AcpiEnterSleepState(ACPI_STATE_S5), AE_BAD_PARAMETER) << "not prepared again";

    EXPECT_EQ(AcpiReset(), AE_OK);
    EXPECT_TRUE(wrote_port("W8 0xcf9=0x6"));
}

// A FADT of reduced hardware, with its three registers in one space.
static toy::image reduced_fadt(u8 space, u64 control, u64 status, u64 reset)
{
    // The PM1 and GPE fields stay zero, as do the table's addresses and checksum, which
    // install_tables fills in for its own copy.
    acpi_fadt f{};
    memcpy(f.header.signature, "FACP", 4);
    f.header.length = sizeof(f);
    f.header.revision = 6;
    f.flags = ACPI_FADT_HW_REDUCED | ACPI_FADT_RESET_REGISTER;
    f.smi_command_port = toy::SMI_COMMAND_PORT; // as shipped, though nothing is behind it
    f.sleep_control = {.space = space, .bit_width = 8, .address = control};
    f.sleep_status = {.space = space, .bit_width = 8, .address = status};
    f.reset_register = {.space = space, .bit_width = 8, .address = reset};
    f.reset_value = 0x0e;
    const auto *bytes = reinterpret_cast<const u8 *>(&f);
    return {bytes, bytes + sizeof(f)};
}

// Such a machine is in ACPI mode from the start, and has no SCI, PM1 or GPE block to touch.
TEST_F(Kit, ReducedHardwareSleepsAndResetsThroughItsRegisters)
{
    const struct {
        u8 space;
        u64 control, status, reset;
    } rows[] = {
        {ACPI_SPACE_IO, 0x405, 0x401, 0xcf9},
        {ACPI_SPACE_MEMORY, 0xfed03004, 0xfed03000, 0xfed03008},
    };

    for (const auto &row : rows) {
        SCOPED_TRACE(row.space == ACPI_SPACE_IO ? "I/O space" : "memory");
        load(test_table("features"), {test_table("late")},
             reduced_fadt(row.space, row.control, row.status, row.reset));
        toy::machine.port_writes.clear();

        ASSERT_EQ(AcpiEnableSubsystem(), AE_OK);
        EXPECT_EQ(AcpiInitializeObjects(), AE_OK);
        EXPECT_EQ(AcpiInstallGlobalEventHandler([](u32, acpi_handle, u32, void *) {}, nullptr),
                  AE_OK);
        EXPECT_EQ(AcpiInstallFixedEventHandler(ACPI_EVENT_POWER_BUTTON, on_power_button, nullptr),
                  AE_NOT_EXIST);
        EXPECT_EQ(AcpiUpdateAllGpes(), AE_OK);
        EXPECT_FALSE(toy::machine.sci);
        EXPECT_EQ(toy::machine.port_writes, std::vector<std::string>{});

        // SLP_TYP 5 of \_S5 and SLP_EN, once a wake flagged already is cleared; then the reset.
        ASSERT_EQ(AcpiEnterSleepStatePrep(ACPI_STATE_S5), AE_OK);
        EXPECT_EQ(integer("\\PTSV"), 5u);
        EXPECT_EQ(AcpiEnterSleepState(ACPI_STATE_S5), AE_NO_HARDWARE_RESPONSE);
        EXPECT_EQ(AcpiReset(), AE_OK);

        // In I/O space the log shows the order as well: status 0x80, then 5 << 2 | 1 << 5 = 0x34
        // to control, then the reset. Memory keeps no log and does not clear on ones, so there the
        // last value written is what remains.
        if (row.space == ACPI_SPACE_IO) {
            EXPECT_EQ(toy::machine.port_writes,
                      (std::vector<std::string>{"W8 0x401=0x80", "W8 0x405=0x34", "W8 0xcf9=0xe"}));
        } else {
            EXPECT_EQ(toy::machine.port_writes, std::vector<std::string>{});
            EXPECT_EQ(toy::machine.memory[row.status], 0x80);
            EXPECT_EQ(toy::machine.memory[row.control], 0x34);
            EXPECT_EQ(toy::machine.memory[row.reset], 0x0e);
        }
    }
}

// One that gives no sleep control register cannot be turned off, and says so before any AML runs.
TEST_F(Kit, ReducedHardwareWithoutSleepRegisters)
{
    load(test_table("features"), {test_table("late")}, reduced_fadt(ACPI_SPACE_IO, 0, 0, 0xcf9));
    ASSERT_EQ(AcpiEnableSubsystem(), AE_OK);
    // \PTSV still at 0 shows that the refusal came before the firmware's method ran; with no
    // preparation done, entry is refused too.
    EXPECT_EQ(AcpiEnterSleepStatePrep(ACPI_STATE_S5), AE_NOT_EXIST);
    EXPECT_EQ(integer("\\PTSV"), 0u);
    EXPECT_EQ(AcpiEnterSleepState(ACPI_STATE_S5), AE_BAD_PARAMETER);
}

TEST_F(Kit, Revision1HasIntegersOf32Bits)
{
    // The same names in the features table give 0x100000000 and 64 ones. Cut to 32 bits, the first
    // loses bit 32 and is 0, the second is 0xffffffff.
    load(test_table("revision1"));
    EXPECT_EQ(integer("\\T64A"), 0u);
    EXPECT_EQ(integer("\\T64B"), 0xffffffffu);
    EXPECT_EQ(integer("\\TNOT"), 0xffffffffu);
}

TEST_F(Kit, Conversions)
{
    load(test_table("conversions"));

    using bytes = toy::image;
    const u64 ones = ~u64{0};
    // Integers turn into 8 bytes, low byte first, so the 5 and 7 of \TC2 make 16 bytes. \TOB packs
    // two types into one integer, the first times 100.
    const struct {
        const char *path;
        result expected;
    } rows[] = {
        {"\\TH1", std::string("000000000000001F")},
        {"\\TH2", std::string("0x01,0xAB")},
        {"\\TC1", std::string("x0000000000000005")},
        {"\\TC2", bytes{5, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0}},
        {"\\TC3", bytes{1, 2, 0, 0, 0, 0, 0, 0, 0}},
        {"\\TM1", u64{1}},
        {"\\TM2", ones},
        {"\\TMD", u64{2}},
        {"\\TB1", u64{0x1234}},
        {"\\TB2", u64{99}},
        {"\\TIS", u64{'b'}},
        {"\\TDS", std::string("1,2")},
        {"\\TTS", std::string("A")},
        {"\\TCR", bytes{0x47, 1, 0x60, 0, 0x60, 0, 1, 1, 0x22, 2, 0, 0x79, 0}},
        {"\\TSI", u64{0x1f}},
        {"\\TSB", bytes{0x78, 0x56}},
        {"\\TSS", std::string("000000000000001F")},
        {"\\TSH", u64{0}},
        {"\\TOB", u64{ACPI_TYPE_DEVICE * 100 + ACPI_TYPE_METHOD}},
        {"\\TCO", u64{ACPI_TYPE_BUFFER}},
        {"\\TTI", u64{0x030201}},
        {"\\TTB", bytes{2, 1, 0, 0, 0, 0, 0, 0}},
        {"\\TLE", ones},
        {"\\TIN", u64{0x11}},
        {"\\TNO", ones},
        {"\\TFL", u64{0}},
        {"\\TBS", bytes{1, 2, 0x99, 4}},
        {"\\TSX", std::string("aZc")},
        {"\\TDE", std::string("12")},
        {"\\TMI", bytes{3, 4}},
        {"\\TVP", u64{3}},
    };

    for (const auto &row : rows)
        EXPECT_EQ(evaluate(row.path), row.expected) << row.path;
}

// Bad AML inside a declaration costs that declaration, not the rest of the table.
TEST_F(Kit, BadAmlIsReportedAndLoadingGoesOn)
{
    // The device's 12 bytes count from the length byte: 1 for itself, 4 of name and 7 of the bad
    // Name. Loading can therefore go on exactly at GOOD.
    const toy::image body = {
        0x5b, 0x82, 0x0c, 'D', 'E', 'V',  'B',  // Device (DEVB), 12 bytes
        0x08, 'X',  'X',  'X', 'X', 0x5b, 0x99, // Name (XXXX, an unknown operator)
        0x08, 'G',  'O',  'O', 'D', 0x01,       // Name (GOOD, One)
        0x10, 0x7f, '\\',                       // Scope (\), longer than the table
    };
    load(raw_table("DSDT", 2, body));
    EXPECT_EQ(integer("\\GOOD"), 1u);
    const std::string output = toy::take_output();
    EXPECT_NE(output.find("AE_AML_BAD_ENCODING"), std::string::npos) << output;
}

// Firmware has shipped a package whose length runs on into the Name after it, and past the end of
// the first package inside that one. The first keeps the elements it declares, the second is whole.
TEST_F(Kit, PackageLongerThanItsElements)
{
    // Counted from the length byte, PKGA's 17 bytes take in its own elements, the start of PKGB
    // and 0x12, 0x04, 0x01, 0x0a of the first inner package, ending just before the 3. Going on
    // from that end would lose PKGB, so loading has to resume after the two elements.
    const toy::image body = {
        0x08, 'P',  'K',  'G',  'A',        // Name (PKGA,
        0x12, 0x11, 0x02, 0x0a, 0x01, 0x01, //   Package (2) {1, One}, 17 bytes where 6 are
        0x08, 'P',  'K',  'G',  'B',        // Name (PKGB,
        0x12, 0x0c, 0x02,                   //   Package (2) {
        0x12, 0x04, 0x01, 0x0a, 0x03,       //     Package (1) {3}, within which PKGA ends
        0x12, 0x04, 0x01, 0x0a, 0x04,       //     Package (1) {4}})
        0x08, 'G',  'O',  'O',  'D',  0x01, // Name (GOOD, One)
    };
    load(raw_table("DSDT", 2, body));

    // Gives the elements as integers, with a package of one element standing for that element, so
    // {{3}, {4}} reads as 3, 4. A failure or another type gives an empty list, which matches
    // neither expectation.
    const auto elements = [](const char *path) {
        std::vector<u64> found;
        acpi_object *package = nullptr;
        if (AcpiEvaluateObject(nullptr, path, &package))
            return found;
        for (u32 i = 0; package->type == ACPI_TYPE_PACKAGE && i < package->length; i++) {
            const acpi_object &e = package->elements[i];
            const bool inner = e.type == ACPI_TYPE_PACKAGE && e.length == 1;
            found.push_back(inner ? e.elements[0].integer : e.integer);
        }
        AcpiOsFree(package);
        return found;
    };
    EXPECT_EQ(elements("\\PKGA"), (std::vector<u64>{1, 1}));
    EXPECT_EQ(elements("\\PKGB"), (std::vector<u64>{3, 4}));
    EXPECT_EQ(integer("\\GOOD"), 1u);

    const std::string output = toy::take_output();
    EXPECT_NE(output.find("warning: a package in \\ is longer than its 2 elements"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("error"), std::string::npos) << output;
}

// The firmware of real machines, from the directories that ZOMEK_ACPI_TABLES lists, separated by
// colons: one subdirectory for each machine, with its dsdt.dat, ssdtNN.dat and facp.dat, and beside
// them what loading them has to give: devices.txt, the path of every Device, and s5.txt, the
// integers of \_S5. All run in one process, one after the other, so that whatever one machine's
// start and stop leave behind meets the next.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "modules/acpi/kit/namespace.h"
#include "toy_machine.h"

namespace fs = std::filesystem;

// In the order of the list, and by name within each directory.
static std::vector<fs::path> machines()
{
    const char *list = getenv("ZOMEK_ACPI_TABLES");
    std::vector<fs::path> all;
    std::istringstream directories{list ? list : ""};
    for (std::string directory; std::getline(directories, directory, ':');) {
        std::vector<fs::path> found;
        if (!directory.empty() && fs::is_directory(directory))
            for (const auto &entry : fs::directory_iterator(directory))
                if (fs::exists(entry.path() / "dsdt.dat"))
                    found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        all.insert(all.end(), found.begin(), found.end());
    }
    return all;
}

static std::vector<std::string> lines_of(const fs::path &file)
{
    std::ifstream in{file};
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

static std::string path_of(const aml::node *n)
{
    std::string path;
    for (; n && n != aml::root; n = n->parent)
        path = "." + std::string(reinterpret_cast<const char *>(&n->name), 4) + path;
    return "\\" + path.substr(1);
}

// \_SB and \_TZ are there before any table.
static bool is_predefined(const aml::node *n)
{
    return n->parent == aml::root && (n->name == aml::seg("_SB") || n->name == aml::seg("_TZ"));
}

static std::vector<std::string> devices_loaded()
{
    std::vector<std::string> paths;
    for (aml::node *n = aml::root; n; n = aml::next_in_walk(n))
        if (n->content.type == aml::kind::device && !is_predefined(n))
            paths.push_back(path_of(n));
    std::sort(paths.begin(), paths.end());
    return paths;
}

static std::string s5_loaded()
{
    acpi_object *result = nullptr;
    if (AcpiEvaluateObject(nullptr, "\\_S5", &result))
        return "(no \\_S5)";

    std::ostringstream text;
    if (result->type == ACPI_TYPE_PACKAGE) {
        for (u32 i = 0; i < result->length; i++) {
            const acpi_object &element = result->elements[i];
            text << (i ? " " : "");
            if (element.type == ACPI_TYPE_INTEGER)
                text << element.integer;
            else
                text << "(type " << int(element.type) << ")";
        }
    }
    AcpiOsFree(result);
    return text.str();
}

static std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += (text.empty() ? "" : " ") + line;
    return text;
}

static std::vector<std::string> minus(const std::vector<std::string> &a,
                                      const std::vector<std::string> &b)
{
    std::vector<std::string> difference;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(difference));
    return difference;
}

// What the machine holds now in a register of I/O or memory space.
static u32 register_byte(const acpi_generic_address &reg)
{
    if (reg.space == ACPI_SPACE_IO)
        return u32(toy::read_port(reg.address, 8));
    return toy::machine.memory[reg.address];
}

static long long milliseconds(std::chrono::steady_clock::duration span)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

TEST(RealMachines, LoadWithTheirDevicesAndS5)
{
    const std::vector<fs::path> all = machines();
    if (all.empty())
        GTEST_SKIP() << "ZOMEK_ACPI_TABLES names no directory of machines' tables";
    printf("%zu machines\n", all.size());

    for (const fs::path &dir : all) {
        SCOPED_TRACE(dir.filename().string());
        toy::reset();

        std::vector<fs::path> ssdt_files;
        for (const auto &entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().starts_with("ssdt"))
                ssdt_files.push_back(entry.path());
        std::sort(ssdt_files.begin(), ssdt_files.end());

        std::vector<toy::image> ssdts;
        for (const fs::path &file : ssdt_files)
            ssdts.push_back(toy::read_file(file));
        toy::install_tables(toy::read_file(dir / "dsdt.dat"), ssdts,
                            toy::read_file(dir / "facp.dat"));

        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(AcpiInitializeSubsystem(), AE_OK);
        ASSERT_EQ(AcpiInitializeTables(), AE_OK);
        EXPECT_EQ(AcpiLoadTables(), AE_OK);
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string output = toy::take_output();

        const std::vector<std::string> expected = lines_of(dir / "devices.txt");
        const std::vector<std::string> loaded = devices_loaded();
        EXPECT_EQ(minus(expected, loaded), std::vector<std::string>{}) << "devices missing";
        EXPECT_EQ(minus(loaded, expected), std::vector<std::string>{}) << "devices added";
        EXPECT_EQ(s5_loaded(), joined(lines_of(dir / "s5.txt")));

        // Start-up goes on from here, and has to survive whatever the firmware does without its
        // hardware.
        EXPECT_EQ(AcpiInitializeObjects(), AE_OK);
        const std::string initializing = toy::take_output();
        EXPECT_EQ(AcpiEnableSubsystem(), AE_OK);
        EXPECT_EQ(AcpiUpdateAllGpes(), AE_OK);

        // Soft off writes SLP_TYP of \_S5 with SLP_EN: to PM1a control, once the type is in
        // place, or where the hardware is reduced to the sleep control register, if there is one.
        const acpi_fadt &fadt = AcpiGbl_FADT;
        const bool reduced = fadt.flags & ACPI_FADT_HW_REDUCED;
        const u32 s5_type = std::stoul(lines_of(dir / "s5.txt").at(0)) & 7;
        if (reduced && !fadt.sleep_control.address) {
            EXPECT_EQ(AcpiEnterSleepStatePrep(ACPI_STATE_S5), AE_NOT_EXIST);
        } else {
            EXPECT_EQ(AcpiEnterSleepStatePrep(ACPI_STATE_S5), AE_OK);
            EXPECT_EQ(AcpiEnterSleepState(ACPI_STATE_S5), AE_NO_HARDWARE_RESPONSE);
            if (reduced) {
                const u32 written = register_byte(fadt.sleep_control);
                EXPECT_EQ(written & 0x3c, s5_type << 2 | 1 << 5) << "sleep control " << written;
            } else {
                const u64 control = toy::port_of(fadt.pm1_control[0], fadt.x_pm1_control[0]);
                const u32 written = u32(toy::read_port(control, 16));
                EXPECT_EQ(written & 0x3c00, s5_type << 10 | 1 << 13) << "PM1a control " << written;
            }
        }

        // The reset register, wherever the FADT declares one.
        if ((fadt.flags & ACPI_FADT_RESET_REGISTER) && fadt.reset_register.address &&
            fadt.reset_register.space != ACPI_SPACE_PCI_CONFIG) {
            EXPECT_EQ(AcpiReset(), AE_OK);
            EXPECT_EQ(register_byte(fadt.reset_register), fadt.reset_value);
        }
        AcpiTerminate();
        const std::string stopping = toy::take_output();
        const auto total = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(toy::machine.live_blocks, 0u) << "blocks left after AcpiTerminate";

        const auto errors = [](const std::string &text) {
            return std::count(text.begin(), text.end(), '\n');
        };
        printf("%s: %zu devices, %u tables loaded in %lld ms (%lld ms in all), %zu lines of "
               "messages, %zu more from _INI, %zu after\n",
               dir.filename().c_str(), loaded.size(), unsigned(ssdts.size() + 1),
               milliseconds(took), milliseconds(total), size_t(errors(output)),
               size_t(errors(initializing)), size_t(errors(stopping)));
        if (getenv("ZOMEK_ACPI_VERBOSE"))
            printf("%s%s%s", output.c_str(), initializing.c_str(), stopping.c_str());
    }
}

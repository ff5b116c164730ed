"""ACPI: the ways out of the machine, and the batteries, lid and buttons of a table given to the emulator."""

import re
import subprocess

import pytest
from machine import plain
from test_framebuffer import Console

# The emulator's pc has an FADT too old for a reset register, so the keyboard controller resets it; its q35 has one.
RESET = {
    "pc": r"Performing ACPI reset\.\.\.\nACPI reset failed: not supported \(FADT too old\)\n"
    r"Performing i8042 reset\.\.\.\n",
    "q35": r"Performing ACPI reset\.\.\.\n",
}
HALT = r"Halting the system\.\.\.\n"
TIME = re.compile(r"\[ *\d+\.\d{3}\] ")


@pytest.mark.parametrize("board", ["pc", "q35"])
@pytest.mark.parametrize(
    "options, how, last_words, status",
    [
        pytest.param("", "poweroff", HALT + r"(ACPI.*\n)*", 0, id="poweroff"),
        pytest.param("", "reboot", r"Rebooting the machine\.\.\.\n{reset}", 0, id="reboot"),
        pytest.param("", "power button", r"ACPI: fixed event #2\n" + HALT + r"(ACPI.*\n)*", 0, id="power button"),
        pytest.param("-noacpi", "poweroff", HALT, 1, id="poweroff without ACPI"),
        pytest.param("-noacpi", "reboot", r"Rebooting the machine\.\.\.\nPerforming i8042 reset\.\.\.\n", 0,
                     id="reboot without ACPI"),
    ],
)
def test_the_machine_stops(boot, tmp_path, board, options, how, last_words, status):
    """ACPI's power-off leaves the emulator with 0, the exit port that the kernel falls back on with 1. The
    firmware's preparation for it sleeps, which an interrupt handler must not."""
    machine = boot(options, qemu=["-machine", board, *firmware_table(tmp_path)]).at_prompt()
    if how == "power button":
        machine.qmp("system_powerdown")
    else:
        machine.send(f"{how} -f\n")

    assert machine.wait_for_exit() == status
    log = TIME.sub("", plain(machine.log))
    assert re.search(last_words.format(reset=RESET[board]) + r"\Z", log)
    assert ("preparing for S5" in log) == (status == 0 and how != "reboot")


def battery(name, bif, bst, news=False):
    """A control-method battery, as ASL: what _BIF and _BST return, and whether _BST notifies the lid and the
    button, as an embedded controller's handler would on a change."""
    notify = "Notify (\\_SB.LID0, 0x80)\n                Notify (\\_SB.PWRB, 0x02)" if news else ""
    return f"""
        Device ({name})
        {{
            Name (_HID, EisaId ("PNP0C0A"))
            Method (_STA) {{ Return (0x1F) }}
            Method (_BIF) {{ Return ({bif}) }}
            Method (_BST)
            {{
                {notify}
                Return ({bst})
            }}
        }}"""


def bif(unit, design, full):
    return f'Package () {{ {unit}, {design}, {full}, 1, 11000, 400, 100, 10, 10, "Z1", "7", "LION", "Zomek" }}'


def bst(remaining, state=2):
    return f"Package () {{ {state}, 1500, {remaining}, 11000 }}"


def firmware_table(directory, *batteries):
    """An SSDT with a preparation for sleep, a lid, a power button, some data and the batteries, for -acpitable."""
    source = directory / "batteries.asl"
    source.write_text(f"""
DefinitionBlock ("", "SSDT", 2, "ZOMEK", "BATTERY", 1)
{{
    Method (\\_PTS, 1)
    {{
        Debug = Concatenate ("preparing for S", ToDecimalString (Arg0))
        Sleep (10)
    }}
    Scope (\\_SB)
    {{
        Device (LID0)
        {{
            Name (_HID, EisaId ("PNP0C0D"))
            Method (_LID) {{ Return (One) }}
        }}
        Device (PWRB) {{ Name (_HID, EisaId ("PNP0C0C")) }}
        Alias (LID0, LIDA)
        Name (DATA, Package () {{ 1, "two", Buffer (3) {{}}, Package () {{ Package () {{ Package () {{ 4 }} }} }} }})
        {"".join(batteries)}
    }}
}}
""")
    subprocess.run(["iasl", "-vs", "-p", directory / "batteries", source], check=True, stdout=subprocess.DEVNULL)
    return ["-acpitable", f"file={directory / 'batteries.aml'}"]


def test_the_namespace_and_its_batteries_in_syst(boot, tmp_path):
    table = firmware_table(
        tmp_path,
        battery("BAT0", bif(0, 50000, 40000), bst(10000)),
        battery("BAT1", bif(1, 0, 0), bst(0, state=0)),
        battery("BAT2", 'ToString (Buffer () { "not a package" })', bst(5)),
        battery("BAT3", bif(0, 50000, 40000), bst(10000), news=True),
    )
    machine = boot(qemu=table).at_prompt()

    def show(name, *files):
        return machine.run(f"cd /syst/hw/power/{name} && echo $(cat {' '.join(files)})")

    files = ["type", "device_type", "power_unit", "design_capacity", "capacity", "rem_capacity", "present_rate"]
    assert show("BAT0", *files) == "device battery mWh 50000 40000 10000 1500"
    assert show("BAT0", "charging", "discharging", "critical_level") == "1 0 0"
    assert show("BAT1", "power_unit", "design_capacity", "charging") == "mAh 0 0"
    # A _BIF that is no package leaves what cannot be read unknown.
    assert show("BAT2", "power_unit", "design_capacity", "capacity", "rem_capacity") == "4294967295 5"
    assert machine.run("readlink /syst/hw/power/BAT0") == "../../acpi/_SB/BAT0"

    # The mirror: a second name for an object is a link, and values are shown whole, but not too deep.
    assert machine.run("readlink /syst/acpi/_SB/LIDA") == "LID0"
    assert machine.run("cat /syst/acpi/_SB/LID0/_HID/type /syst/acpi/_SB/LID0/_HID/value") == "EISAID\nPNP0C0D"
    assert machine.run("cat /syst/acpi/_SB/LID0/methods /syst/acpi/_SB/DATA/value") == (
        "_LID\nPackage:\n  - 0x1\n  - two\n  - <buffer[3]>\n  - Package:\n    - Package:\n      - <package>"
    )

    machine.send("cat /syst/acpi/_SB/BAT3/rem_capacity\n")
    machine.expect(r"ACPI: lid switch notify event, device: 0x[0-9a-f]+, val: 0x80\r")
    machine.expect(r"ACPI: power button notify event, device: 0x[0-9a-f]+, val: 0x2\r")


@pytest.mark.parametrize(
    "batteries, shown",
    [
        # An empty bay is left out, and a battery cannot hold more than its last full charge.
        ([("BAT0", bif(0, 50000, 40000), bst(10000)), ("BAT1", bif(0, 0, 0), bst(0)),
          ("BAT2", bif(1, 3000, 2000), bst(2500))], r"\[Battery: 62\.5%\] "),
        # One whose charge is not known leaves the banner without one.
        ([("BAT0", bif(0, 50000, 40000), bst(10000)), ("BAT1", bif(0, 50000, 40000), bst(0xFFFFFFFF))], ""),
    ],
    ids=["average", "unknown"],
)
def test_the_banner_shows_the_charge(boot, tmp_path, batteries, shown):
    console = Console(boot, qemu=firmware_table(tmp_path, *(battery(*b) for b in batteries)))
    console.expect("#$")
    console.expect_banner(rf"Zomek \[\w+\] \[tty 1\] +{shown}\[\d\d \w\w\w \d{{4}} \d\d:\d\d\]")

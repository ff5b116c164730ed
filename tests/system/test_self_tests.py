"""The kernel's built-in self-tests, each run by `-selftest NAME`, and the idle machine."""

import os
import re
import time
from pathlib import Path

import pytest
from machine import ROOT, plain

# Taken from the sources, so that a new test runs without being named here. A few live beside
# the code they try, which needs the processor's own instructions.
KINDS = dict(
    definition
    for source in sorted([*(ROOT / "tests/self").glob("*.cpp"), *(ROOT / "kernel/arch").glob("*/*_test.cpp")])
    for definition in re.findall(r"^SELF_TEST\((\w+), se_(\w+)\)", source.read_text(), re.MULTILINE)
)
COMPLETED = r"Self-test completed\."

# These judge by ticks, which a busy host would distort.
COUNT_TICKS = {"sleep", "kcond", "mobj_waiter"}

# The emulator's default processor has no memory-type ranges.
PROCESSOR = {"mtrr": ["-cpu", "max"]}


@pytest.mark.parametrize(
    "name",
    [
        pytest.param(name, marks=[pytest.mark.long] if kind == "long" else [])
        for name, kind in KINDS.items()
        if kind != "manual"
    ],
)
def test_self_test_completes(boot, name):
    machine = boot(f"-selftest {name}", icount=name in COUNT_TICKS, qemu=PROCESSOR.get(name, []))
    machine.expect(COMPLETED, timeout=300)
    assert "nothing to check" not in machine.log


# Once by the host's clock too: there a whole flood can fit within one time slice.
def test_workers_run_jobs_under_instruction_counting(boot):
    boot("-selftest wth", icount=True).expect(COMPLETED, timeout=300)


def test_list_names_every_self_test(boot):
    machine = boot("-selftest list")
    machine.expect(COMPLETED)
    listed = dict(re.findall(r"\] (\w+) +\[(\w+)\]$", plain(machine.log), re.MULTILINE))
    assert KINDS.items() <= listed.items()


def test_debugging_printouts(boot):
    machine = boot("-selftest debug_dumps", loader="grub")  # so that there is a framebuffer
    machine.expect(COMPLETED)
    log = plain(machine.log)

    assert "fb: 800 x 600, 32 bits per pixel" in log
    names = "F_DUPFD F_GETFD F_SETFD F_GETFL F_SETFL F_GETLK F_SETLK F_SETLKW F_DUPFD_CLOEXEC".split()
    assert re.findall(r"fcntl: (.+)", log) == [*names, "unknown command"]

    layouts = dict(re.findall(r"sys #(\d+) -> fmt (\d+)", log))
    assert {"3", "4", "5", "6"} <= layouts.keys()
    assert re.search(r"KB: configuration 0x[0-9a-f]+, output port 0x[0-9a-f]+, in the firmware's tables: (-1|1)\n", log)


def test_busy_wait_is_calibrated(boot):
    machine = boot("-selftest delay", icount=True)
    machine.expect("Expected in ticks: 12")
    assert machine.expect(r"Actual in ticks: +(\d+)\r")[1] in ("12", "13")


def test_system_clock_keeps_step_with_the_hardware_clock(boot):
    machine = boot("-selftest time", icount=True)
    assert machine.expect(r"\[000120 seconds\] Drift: (-?\d+)\r")[1] == "0"


def test_heartbeat_watches_the_progress_of_a_self_test(boot):
    slow_processor = ["-icount", "shift=4,sleep=off"]  # so that the test outlasts the first check
    machine = boot("-sat -selftest kmutex", qemu=slow_processor)
    machine.expect("---- Sched alive thread: 1 ----")
    machine.expect(r"Progress of the first tasks: \[\s+\[[ \d.]+\] \d+ \d+ \d+ \r")


@pytest.mark.parametrize(
    "name, report",
    [
        ("panic", [r"test panic \[str: 'test string'\]\[num: -123\]", "selftest_panic"]),
        ("panic2", ["Got fault 14 while trying to print the panic message", "selftest_panic2"]),
        ("panic3", ["PAGE FAULT", "0x000004d2"]),
        ("so1", ["PAGE FAULT", "WRITE"]),
        ("so2", ["PAGE FAULT", "WRITE"]),
        ("so3", ["(?i)double fault"]),
    ],
)
def test_self_test_panics(boot, name, report):
    machine = boot(f"-selftest {name}", may_panic=True)
    assert machine.wait_for_exit() == 1

    text = plain(machine.log).partition("KERNEL PANIC")[2]
    for pattern in report:
        assert re.search(pattern, text), pattern
    assert "NOT_REACHED" not in text


def processor_seconds(process):
    fields = Path(f"/proc/{process.pid}/stat").read_text().rpartition(")")[2].split()
    user, system = fields[11:13]
    return (int(user) + int(system)) / os.sysconf("SC_CLK_TCK")


def test_idle_kernel_halts(shell):
    started, used_before = time.monotonic(), processor_seconds(shell.process)
    assert shell.run("sleep 3") == ""
    share = (processor_seconds(shell.process) - used_before) / (time.monotonic() - started)

    print(f"the emulator used {share:.1%} of a core")
    assert share < 0.2

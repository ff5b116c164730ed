"""A shell kept busy for longer than half an hour, past several of the checks with which the kernel
keeps its clock in step with the hardware's (one every ten minutes). The kernel must lose no
memory, and its clock must stay within a second of the hardware clock's.

It takes as long as it runs, so only with --long; ZOMEK_SOAK_MINUTES=N sets how long (40 by default).
"""

import calendar
import os
import time
from pathlib import Path

import pytest

MINUTES = float(os.environ.get("ZOMEK_SOAK_MINUTES", 40))
WORKLOAD = Path(__file__).parent / "soak.sh"
CHECK_INTERVAL = 600  # seconds between two of the kernel's clock checks
MAX_PID = 8191  # after which process ids start again from 1
COUNTERS = ("sub-second alignments", "of which left a drift", "left none", "left more than 1 s",
            "slews of whole seconds")


def rtc_ahead(machine):
    """How far the emulated hardware clock is ahead of the host's, to a few milliseconds: it shows
    whole seconds only, so wait for one to begin."""
    def read():
        t = machine.qmp("qom-get", path="/machine", property="rtc-time")
        return calendar.timegm((t["tm_year"] + 1900, t["tm_mon"] + 1, t["tm_mday"],
                                t["tm_hour"], t["tm_min"], t["tm_sec"]))

    first = read()
    while (second := read()) == first:
        pass
    return second - time.time()


def clock_counters(machine):
    both = machine.read_variable("clock_rstats")
    return [both >> (32 * i) & 0xFFFFFFFF for i in range(len(COUNTERS))]


def uptime(machine):
    return machine.read_variable("__time_ns") / 1e9


def guest_time(machine):
    """The time that the kernel gives programs, read from its memory: a line on the serial port can
    wait behind others for seconds."""
    return machine.read_variable("boot_timestamp") + uptime(machine)


def available_pages(shell):
    """As the guest suites measure it, with no shell running: both readings replace the shell, and
    process 1 starts another."""
    shell.send("exec /initrd/bin/soak available_pages\n")
    pages = int(shell.expect(r"available pages: (\d+)\r?\n")[1])
    shell.at_prompt()
    return pages


@pytest.mark.long
def test_a_shell_busy_for_half_an_hour_loses_no_memory_and_keeps_the_time(boot):
    shell = boot(add=["soak", WORKLOAD], memory=64).at_prompt()
    assert "FAULT" not in shell.run("sh /initrd/bin/soak.sh 0", timeout=120)  # what the kernel makes once
    pages_before, gdt_before = available_pages(shell), shell.read_variable("gdt_size")

    # Until the kernel has first aligned its seconds with the hardware's, it may be up to one behind.
    shell.wait_until(lambda: clock_counters(shell)[0] and not shell.read_variable("in_full_resync"),
                     "the clock's first alignment")
    aligned_at = uptime(shell)
    print(f"the clock first aligned by {aligned_at:.1f} s")
    ahead = rtc_ahead(shell)

    shell.send(f"sh /initrd/bin/soak.sh {int(MINUTES * 60)}\n")
    faults, differences, window, processes, last_pid, shown = [], [], [], 0, None, time.time()
    while True:
        line = shell.expect(r"(?:soak: |\[)(?P<fault>FAULT[^\n]*|FAIL\][^\n]*)\n"
                            r"|soak: round \d+ done, next pid (?P<pid>\d+)\r?\n|soak: (?P<rounds>\d+) rounds in",
                            timeout=180)
        if line["pid"]:
            processes += (int(line["pid"]) - last_pid) % MAX_PID if last_pid else 0
            last_pid = int(line["pid"])
            differences.append(guest_time(shell) - (time.time() + ahead))
            window.append(differences[-1])
            if time.time() > shown + 300:
                print(f"to {uptime(shell) / 60:4.1f} min the clock was at most {max(window, key=abs):+.3f} s off; "
                      f"counters {clock_counters(shell)}")
                window, shown = [], time.time()
        elif line["rounds"]:
            rounds = int(line["rounds"])
            break
        else:
            faults.append(line["fault"])
    shell.at_prompt()

    pages_after, gdt_after = available_pages(shell), shell.read_variable("gdt_size")
    ahead_after = rtc_ahead(shell)
    minutes = uptime(shell) / 60
    checks = int((uptime(shell) - aligned_at) // (CHECK_INTERVAL + 1))  # a check takes under a second
    worst = max(differences, key=abs)
    print(f"{minutes:.1f} minutes, {rounds} rounds, about {processes} processes, {checks} clock checks")
    print(f"the clock at most {worst:+.3f} s off the hardware's, over {len(differences)} readings; "
          f"the hardware's {ahead:+.3f} s and {ahead_after:+.3f} s ahead of the host's")
    print(", ".join(f"{name}: {count}" for name, count in zip(COUNTERS, clock_counters(shell))))
    # The table of segment descriptors grows with the programs that run at once, and stays grown.
    print(f"pages the kernel can give: {pages_before} before, {pages_after} after; "
          f"segment descriptors: {gdt_before} before, {gdt_after} after")

    assert not faults, "\n".join(faults)
    assert abs(worst) < 1
    assert pages_after >= pages_before
    assert minutes > MINUTES and checks >= MINUTES * 60 // (CHECK_INTERVAL + 1)

"""Runs a program that was built on guest/harness.h."""

import re

from machine import plain


def check_results(machine):
    """Waits for a suite to end, with a deadline for each case, and fails if any case did."""
    __tracebackhide__ = True
    while not (summary := machine.expect(r"\] (\w+)\r*\n|cases: (\d+) passed, (\d+) failed"))[2]:
        pass

    failures = re.findall(r"^\[FAIL\].*", plain(machine.log), re.MULTILINE)
    assert summary[3] == "0", "\n".join(failures)


def run_suite(boot, name, *cases, add=(), memory=64, **options):
    """Boots with the suite as process 1. Without `cases`, all of them run."""
    __tracebackhide__ = True
    machine = boot(f"-- /initrd/bin/{name} {' '.join(cases)}", add=[name, *add], memory=memory, **options)
    check_results(machine)
    return machine

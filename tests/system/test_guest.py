"""The suites that run inside the machine: one boot for each guest/*_test.c."""

import re
from pathlib import Path

import pytest
from guest_suite import check_results, run_suite
from linux import linux_options

SUITES = sorted(Path(__file__).with_name("guest").glob("*_test.c"))

# Those that measure the machine's own time by its time-stamp counter, which then counts nanoseconds.
COUNTING_INSTRUCTIONS = {"time_test"}


@pytest.mark.parametrize("source", SUITES, ids=lambda source: source.stem)
def test_guest_suite(boot, source, tmp_path, pytestconfig):
    icount = source.stem in COUNTING_INSTRUCTIONS
    if pytestconfig.getoption("--linux"):
        check_results(boot(**linux_options(tmp_path, source.stem), icount=icount))
    else:
        programs = set(re.findall(r'GUEST_PROGRAM\("(\w+)"\)', source.read_text()))
        run_suite(boot, source.stem, add=programs, icount=icount)

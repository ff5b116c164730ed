"""The GoogleTest suites in build/unit/."""

import os
import re
import warnings
from pathlib import Path

import pytest
from host import run_on_host
from machine import BUILD

# The acpi suites load every machine that ZOMEK_ACPI_TABLES lists, under qemu-i386 a quarter of a
# second each; the deadline leaves a second for each.
MACHINES = sum(len(list(Path(directory).glob("*/dsdt.dat")))
               for directory in os.environ.get("ZOMEK_ACPI_TABLES", "").split(":") if directory)


@pytest.mark.parametrize("program", sorted(BUILD.glob("unit/*_test")), ids=lambda program: program.name)
def test_unit_suite(program):
    output = run_on_host(program, timeout=300 + MACHINES)
    for case in set(re.findall(r"\[  SKIPPED \] (\S+\.\S+)", output)):
        warnings.warn(f"{case} was skipped")

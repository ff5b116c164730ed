"""The GoogleTest suites in build/unit/."""

import re
import warnings

import pytest
from host import run_on_host
from machine import BUILD


@pytest.mark.parametrize("program", sorted(BUILD.glob("unit/*_test")), ids=lambda program: program.name)
def test_unit_suite(program):
    output = run_on_host(program)
    for case in set(re.findall(r"\[  SKIPPED \] (\S+\.\S+)", output)):
        warnings.warn(f"{case} was skipped")

"""A short run of each fuzzer in build/fuzz/. docs/testing.md says how to make a long one."""

import pytest
from host import run_on_host
from machine import BUILD


@pytest.mark.parametrize("program", sorted(BUILD.glob("fuzz/*_fuzz")), ids=lambda program: program.name)
def test_fuzzer(program, tmp_path):
    seeds = BUILD.glob(f"fuzz/{program.name.removesuffix('_fuzz')}_seeds")
    run_on_host(program, "-seed=1", "-max_total_time=10", f"-artifact_prefix={BUILD}/fuzz/", tmp_path, *seeds)

"""A small machine, run out of processes, memory and file space by its programs."""

import pytest
from guest_suite import run_suite

MEMORY = 16  # MB


@pytest.mark.parametrize("suite", ["exhaustion", "memory_test", "process_test", "ramfs_test", "file_mapping_test"])
def test_suites_that_run_out_on_a_small_machine(boot, suite):
    run_suite(boot, suite, add=["in_mmap_area"] if suite == "memory_test" else (), memory=MEMORY)

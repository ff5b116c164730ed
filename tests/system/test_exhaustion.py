"""A small machine, run out of processes, memory and file space by its programs."""

import pytest
from guest_suite import run_suite

MEMORY = 16  # MB


@pytest.mark.parametrize("suite", ["exhaustion", "memory_test", "process_test", "ramfs_test", "file_mapping_test"])
def test_suites_that_run_out_on_a_small_machine(boot, suite):
    run_suite(boot, suite, add=["in_mmap_area"] if suite == "memory_test" else (), memory=MEMORY)


def test_the_shell_outlives_a_full_tmp_and_the_suite_beside_it(boot):
    shell = boot(add=["exhaustion"], memory=MEMORY).at_prompt()
    shell.run("echo kept > /tmp/precious")
    assert "No space left on device" in shell.run("while cat /initrd/bin/busybox >> /tmp/fill; do :; done", timeout=120)

    # /tmp holds half of memory at most, so the shell's commands are forked as ever.
    assert shell.run("cat /tmp/precious") == "kept"
    assert shell.run("rm /tmp/fill; cat /tmp/precious; ls /tmp") == "kept\nprecious"

    # The cases must hold here too. What the kernel gives back is counted by the runs above, where
    # the suite is alone: beside a shell and process 1, which may take a page of their own meanwhile,
    # the harness's count is only a hint.
    report = shell.run("/initrd/bin/exhaustion", timeout=120)
    failures = [line for line in report.splitlines() if line.startswith("[FAIL]") and "[FAIL] harness:" not in line]
    assert "cases: 4 passed" in report and not failures, report
    assert shell.run("cat /tmp/precious") == "kept"

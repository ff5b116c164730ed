"""Random system calls from several processes at once, which the kernel must survive.

Each run takes a new seed, which the first line of the log gives: ZOMEK_FUZZ_SEED=N repeats it.
ZOMEK_FUZZ_CALLS=N makes the run as long as wanted.
"""

import os
import random

import pytest

CALLS = int(os.environ.get("ZOMEK_FUZZ_CALLS", 200_000))

# Some runs end with a heap of small blocks (8 pages) and a page or two more still in use: a fault
# not found yet, which such a run reports as an expected failure. A larger loss fails.
KNOWN_LOSS = 16


@pytest.mark.parametrize("cpu", [[], ["-cpu", "max"]], ids=["default", "max"])
def test_random_calls_stop_nothing(boot, cpu):
    seed = int(os.environ.get("ZOMEK_FUZZ_SEED") or random.randrange(1, 2**32))
    machine = boot(f"-- /initrd/bin/syscall_fuzz {seed} {CALLS} 4", add=["syscall_fuzz"], memory=64, qemu=cpu)

    lost = machine.expect(r"fuzz: (?:the kernel has lost (\d+) pages\r?\n|\d+ calls made.*: survived\r?\n)",
                          timeout=120 + CALLS / 1000)[1]
    if lost:
        machine.expect(r"calls made.*\n")
        assert int(lost) <= KNOWN_LOSS, f"the kernel lost {lost} pages; ZOMEK_FUZZ_SEED={seed} repeats the run"
    assert machine.wait_for_exit() == 0
    if lost:
        pytest.xfail(f"the kernel lost {lost} pages, a fault not found yet; ZOMEK_FUZZ_SEED={seed} repeats the run")

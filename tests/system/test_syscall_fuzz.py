"""Random system calls from several processes at once, which the kernel must survive.

Each run takes a new seed, which the first line of the log gives: ZOMEK_FUZZ_SEED=N repeats it.
ZOMEK_FUZZ_CALLS=N makes the run as long as wanted.
"""

import os
import random

import pytest

CALLS = int(os.environ.get("ZOMEK_FUZZ_CALLS", 200_000))


@pytest.mark.parametrize("cpu", [[], ["-cpu", "max"]], ids=["default", "max"])
def test_random_calls_stop_nothing(boot, cpu):
    seed = int(os.environ.get("ZOMEK_FUZZ_SEED") or random.randrange(1, 2**32))
    machine = boot(f"-- /initrd/bin/syscall_fuzz {seed} {CALLS} 4", add=["syscall_fuzz"], memory=64, qemu=cpu)

    result = machine.expect(r"fuzz: \d+ calls made, seed \d+: (\w+)\r?\n", timeout=120 + CALLS / 1000)
    assert result[1] == "survived", f"the kernel lost memory; ZOMEK_FUZZ_SEED={seed} repeats the run"
    assert machine.wait_for_exit() == 0

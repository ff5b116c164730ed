"""Runs the test programs that need no machine."""

import os
import subprocess


def run_on_host(program, *arguments, timeout=300):
    """Fails unless the program succeeds; returns what it printed."""
    __tracebackhide__ = True
    with open(program, "rb") as file:
        is_i386 = file.read(5)[4] == 1

    # The leak checker hangs under qemu-i386.
    environment = {**os.environ, "ASAN_OPTIONS": f"detect_leaks={int(not is_i386)}"}
    done = subprocess.run(["qemu-i386"] * is_i386 + [program, *arguments], env=environment, timeout=timeout,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    print(done.stdout)
    assert done.returncode == 0
    return done.stdout

"""Runs the test programs that need no machine."""

import os
import subprocess


def run_on_host(program, *arguments, timeout=300):
    """Fails unless the program succeeds; returns what it printed."""
    __tracebackhide__ = True
    with open(program, "rb") as file:
        is_i386 = file.read(5)[4] == 1

    # The leak checker hangs under qemu-i386. There, too, ASan's allocator runs out of room for its
    # regions long before its default quarantine (the last 256 MB freed, kept from reuse) is full:
    # the acpi suites abort after about 180 machines. With 64 MB it maps about 125 MB, for 650
    # machines and for 1300 alike.
    options = "detect_leaks=0:quarantine_size_mb=64" if is_i386 else "detect_leaks=1"
    environment = {**os.environ, "ASAN_OPTIONS": options}
    done = subprocess.run(["qemu-i386"] * is_i386 + [program, *arguments], env=environment, timeout=timeout,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    print(done.stdout)
    assert done.returncode == 0
    return done.stdout

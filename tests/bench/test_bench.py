"""The benchmark is scripts/bench's; here its Zomek side only has to run, briefly, and report every row."""

import re

ROWS = ["getpid", "signal", "fork_exit_wait", "vfork_exec_wait", "stat", "create_unlink", "write_4k", "read_4k",
        "mmap_1m", "pipe_round_trip", "pipe_stream_4k", "pipe_stream_64k"]


def test_every_row_runs_and_takes_time(boot):
    machine = boot("-- /initrd/bin/bench 1 1", add=["bench"])
    report = machine.read_through(r"bench done")
    figures = dict((name, (float(ns), float(ticks))) for name, ns, ticks in re.findall(r"bench (\w+) ([\d.]+) ([\d.]+)", report))
    assert list(figures) == ROWS
    assert all(ns > 0 and ticks > 0 for ns, ticks in figures.values()), figures
    assert machine.wait_for_exit() == 0

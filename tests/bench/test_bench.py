"""The benchmark is scripts/bench's; here its Zomek side only has to run, briefly, and report every row."""

import re

import pytest

ROWS = ["getpid", "signal", "fork_exit_wait", "vfork_exec_wait", "stat", "create_unlink", "write_4k", "read_4k",
        "write_1m", "mmap_1m", "pipe_round_trip", "pipe_stream_4k", "pipe_stream_64k"]
GROWTH_ROWS = ["fork_exit_wait", "fork_crowd", "create_unlink", "create_full", "append_first", "append_last",
               "pipe_stream_4k", "pipe_stream_64k"]


@pytest.mark.parametrize("table, rows", [("", ROWS), ("growth", GROWTH_ROWS)], ids=["everyday", "growth"])
def test_every_row_runs_and_takes_time(boot, table, rows):
    machine = boot(f"-- /initrd/bin/bench {table} 1 1", add=["bench"], memory=256)
    report = machine.read_through(r"bench done", timeout=120)
    figures = dict((name, (float(ns), float(ticks))) for name, ns, ticks in re.findall(r"bench (\w+) (\d+\.\d+) (\d+\.\d+)", report))
    assert list(figures) == rows
    assert all(ns > 0 and ticks > 0 for ns, ticks in figures.values()), figures
    assert machine.wait_for_exit() == 0

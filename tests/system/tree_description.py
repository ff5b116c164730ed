"""Reads what guest/describe_tree.c prints."""

from machine import plain


def read_description(machine, root):
    """Each path below `root`, relative to it, with the other fields of its line."""
    machine.expect("end of tree")
    rows = [line.split("\t") for line in plain(machine.log).splitlines() if line.startswith(root + "/")]
    return {path.removeprefix(root + "/"): fields for path, *fields in rows}

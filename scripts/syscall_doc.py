#!/usr/bin/python3
"""Writes docs/syscalls.md from the kernel's list of system calls."""

import re
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
LIST = "include/zomek/kernel/arch/syscall_list.h"
DOC = ROOT / "docs/syscalls.md"

# Calls that have a handler, but one that does less than the name promises.
REMARKS = {
    "always `ENOSYS`": "mount umount signal sigaction sigprocmask socketcall futimesat_time32 utimensat_time32",
    "does nothing": "madvise",
    "only as fork or vfork": "clone",
    "only `PR_SET_NAME`, which is ignored": "prctl",
    "only to 0": "setuid setgid setuid16 setgid16",
    "this kernel's own: diagnostics": "zomek_cmd",
}


def render():
    rows = re.findall(r"^(SYSCALL|MISSING)\((\d+), (\w+)", (ROOT / LIST).read_text(), re.MULTILINE)
    remarks = {name: remark for remark, names in REMARKS.items() for name in names.split()}
    implemented = [(number, name) for kind, number, name in rows if kind == "SYSCALL"]
    missing = [(number, name) for kind, number, name in rows if kind == "MISSING"]

    lines = [
        "# System calls",
        "",
        f"<!-- Written by scripts/syscall_doc.py from {LIST}. -->",
        "",
        "Numbers, arguments and errors are those of Linux on i386, by `int 0x80` or by `sysenter`.",
        "A number that is in neither table gives `ENOSYS`.",
        "",
        f"## Implemented ({len(implemented)})",
        "",
        "| number | name | |",
        "|---|---|---|",
        *(f"| {number} | {name} | {remarks.get(name, '')} |" for number, name in implemented),
        "",
        f"## Not implemented ({len(missing)})",
        "",
        "Each gives `ENOSYS`, and the tracer logs its name.",
        "",
        "| number | name |",
        "|---|---|",
        *(f"| {number} | {name} |" for number, name in missing),
    ]
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    DOC.write_text(render())

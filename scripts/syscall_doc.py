#!/usr/bin/python3
"""Writes docs/syscalls.md from the kernel's list of system calls."""

import re
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
LIST = "include/zomek/kernel/arch/syscall_list.h"
DOC = ROOT / "docs/syscalls.md"

# Calls that have a handler, but one that does less than the name promises. Where a call takes
# only some of its arguments, the others give ENOSYS, and the remark says which.
REMARKS = {
    "always `ENOSYS`": "mount umount signal sigaction sigprocmask socketcall futimesat_time32 utimensat_time32",
    "does nothing": "madvise",
    "only as fork or vfork: `ENOSYS` for flags other than `SIGCHLD` and "
    "`CLONE_VM \\| CLONE_VFORK \\| SIGCHLD`": "clone",
    "only `PR_SET_NAME`, which is ignored": "prctl",
    "only to 0": "setuid setgid setuid16 setgid16",
    "this kernel's own: diagnostics": "zomek_cmd",
    "`ENOSYS` outside a signal handler": "rt_sigreturn",
    "`ENOSYS` for any flags, `O_CLOEXEC` too": "dup3",
    "`ENOSYS` for a signal mask, or a mask size other than 8 (every argument 0 is pause)": "ppoll",
    "`ENOSYS` for a signal mask: the sixth argument must be null or point to a null mask of size 0": "pselect6",
    "`ENOSYS` for a directory other than `AT_FDCWD`": "openat mkdirat fchmodat faccessat symlinkat readlinkat",
    "`ENOSYS` for a directory other than `AT_FDCWD`, or any flags": "utimensat linkat renameat2",
    "`ENOSYS` for a directory other than `AT_FDCWD`, or flags but `AT_SYMLINK_NOFOLLOW`": "fchownat",
    "`ENOSYS` for a directory other than `AT_FDCWD`, or flags but `AT_REMOVEDIR`": "unlinkat",
    "`ENOSYS` unless flags are 0 or `AT_SYMLINK_NOFOLLOW` with `AT_FDCWD`, "
    "or `AT_EMPTY_PATH` with an empty path": "fstatat64",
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
        "A number that is in neither table gives `ENOSYS`, and so does an implemented call given",
        "flags or arguments that its row names.",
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

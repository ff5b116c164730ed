"""Debian's Linux in the same emulator, as a peer to compare with."""

import shutil
import subprocess

from machine import BUILD, ROOT


def linux_options(scratch, program, *arguments):
    """The arguments of Machine that make `program` process 1 of Linux."""
    subprocess.run([ROOT / "scripts/fetch", "linux", scratch / "linux"], check=True)

    root = scratch / "root"
    shutil.copytree(BUILD / "initrd", root / "initrd/bin")
    shutil.copytree(BUILD / "guest", root / "initrd/bin", dirs_exist_ok=True)
    (root / "tmp").mkdir()
    subprocess.run("find . | cpio --quiet -o -H newc >../initrd.cpio", shell=True, cwd=root, check=True)

    return {
        "cmdline": f"console=ttyS0 quiet mitigations=off panic=-1 rdinit=/initrd/bin/{program} -- {' '.join(arguments)}",
        "sercon": False,
        "kernel": scratch / "linux/vmlinuz",
        "ramdisk": scratch / "initrd.cpio",
    }

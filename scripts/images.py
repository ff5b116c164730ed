#!/usr/bin/python3
"""Makes the images that Zomek boots from.

    images.py ramdisk OUTPUT FILE...         a FAT16 ramdisk with the files in /bin
    images.py iso OUTPUT KERNEL RAMDISK      a CD that boots through GRUB on a BIOS
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

SECTOR = 512
CLUSTER = 4096  # a page, so that the kernel can map programs straight from the image
MIN_VOLUME = 17 << 20  # with fewer clusters it would be FAT12

# mkfs.fat is in sbin, which an ordinary user's PATH leaves out.
ENVIRONMENT = {**os.environ, "PATH": os.environ["PATH"] + ":/usr/sbin:/sbin", "MTOOLS_SKIP_CHECK": "1"}


def tool(*command):
    """Runs a tool that only has something to say when it fails."""
    done = subprocess.run([str(word) for word in command], env=ENVIRONMENT, capture_output=True, text=True)
    if done.returncode:
        raise RuntimeError(f"{command[0]} failed: {done.stdout}{done.stderr}")


def cut_after_last_used_cluster(image):
    with open(image, "r+b") as file:
        reserved, fats, root_entries, fat_sectors = struct.unpack_from("<HBH3xH", file.read(SECTOR), 14)
        file.seek(reserved * SECTOR)
        fat = file.read(fat_sectors * SECTOR)
        used_entries = (len(fat.rstrip(b"\0")) + 1) // 2
        data_start = (reserved + fats * fat_sectors) * SECTOR + root_entries * 32
        file.truncate(data_start + (used_entries - 2) * CLUSTER)


def make_ramdisk(output, programs):
    volume = MIN_VOLUME + sum(os.path.getsize(program) + CLUSTER for program in programs)
    Path(output).unlink(missing_ok=True)
    tool("mkfs.fat", "-C", "-F", 16, "-s", CLUSTER // SECTOR, "-r", 128, "-n", "ZOMEK", output, volume // 1024)
    tool("mmd", "-i", output, "::bin")
    tool("mcopy", "-i", output, "-D", "o", *programs, "::bin")
    cut_after_last_used_cluster(output)


def make_iso(output, kernel, ramdisk, cmdline="", video_mode=None):
    """`video_mode` overrides what the kernel asks for: "1024x768x24", or "text"."""
    with tempfile.TemporaryDirectory() as root:
        grub = Path(root, "boot/grub")
        grub.mkdir(parents=True)
        shutil.copy(kernel, grub.parent / "zomek")
        shutil.copy(ramdisk, grub.parent / "initrd.img")
        (grub / "grub.cfg").write_text(
            "insmod all_video\n"
            f"multiboot /boot/zomek {cmdline}\n"
            "module /boot/initrd.img\n"
            + (f"set gfxpayload={video_mode}\n" if video_mode else "")
            + "boot\n"
        )
        tool("grub-mkrescue", "-d", "/usr/lib/grub/i386-pc", "--fonts=", "--locales=", "--themes=", "-o", output, root)


if __name__ == "__main__":
    match sys.argv[1:]:
        case ["ramdisk", output, *programs]:
            make_ramdisk(output, programs)
        case ["iso", output, kernel, ramdisk]:
            make_iso(output, kernel, ramdisk)
        case _:
            sys.exit(__doc__)

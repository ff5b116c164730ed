"""Ramdisks made by mkfs.fat and mtools: sound, rearranged and damaged."""

import calendar
import errno
import itertools
import os
import random
import struct
import zlib

import pytest
from host import run_on_host
from images import tool
from machine import BUILD
from tree_description import read_description

PAGE = 4096
WRITTEN = calendar.timegm((2024, 2, 29, 23, 59, 58))
EIO, ENODEV = f"errno {errno.EIO}", f"errno {errno.ENODEV}"


class Volume:
    """An image with a tree of files, some of them fragmented, and gaps between them."""

    def __init__(self, scratch, bits=16, cluster=PAGE, sector=512, aligned=True):
        self.path, self.bits, self.cluster = scratch / "volume.img", bits, cluster
        kilobytes = (4200 if bits == 16 else 66500) * cluster // 1024 + 512

        # The number of reserved sectors decides where the data area starts.
        for reserved in itertools.count(32):
            self.path.unlink(missing_ok=True)
            tool("mkfs.fat", "-C", "-F", bits, "-S", sector, "-s", cluster // sector, "-f", 1, "-a", "-R", reserved,
                 self.path, kilobytes)
            if aligned == (self.data_start() % PAGE == 0):
                break

        self.source = scratch / "source"
        self.files = {}
        self.fill()

    def add(self, directory, files):
        for name, data in files.items():
            self.files[f"{directory}/{name}".lstrip("/")] = data
            (self.source / name).write_bytes(data)
            os.utime(self.source / name, (WRITTEN, WRITTEN))
        tool("env", "TZ=UTC", "mcopy", "-m", "-i", self.path, *(self.source / name for name in files), f"::{directory}")

    def remove(self, *paths):
        tool("mdel", "-i", self.path, *(f"::{path}" for path in paths))
        self.files = {path: data for path, data in self.files.items() if path not in paths}

    def fill(self):
        data, size = random.Random(1).randbytes, self.cluster
        self.source.mkdir()

        # With no volume label, "bin" is the root's first entry.
        tool("mmd", "-i", self.path, "::bin")
        self.add("bin", {"describe_tree": (BUILD / "guest/describe_tree").read_bytes()})
        self.add("", {f"gap{n}": data(size) for n in range(8)} | {"filler": data(8 * size)})
        tool("mmd", "-i", self.path, "::Outer.dir", "::Outer.dir/inner")

        self.remove("gap0", "gap2", "gap4", "gap6")
        if self.bits == 32:
            self.patch(self.field(48) * self.field(11) + 492, "<I", 2)  # where mtools looks for free clusters
        self.add("", {"FRAGMENT.S": data(6 * size + 1)})
        self.add("Outer.dir", {"empty": b"", "One-Cluster.exactly": data(size), "x" * 255: data(1)})
        self.add("Outer.dir/inner", {f"a-name-in-three-long-entries.{n}": data(n) for n in range(40)})
        self.remove("filler")

        chain = self.chain("FRAGMENTS")
        assert chain[1] != chain[0] + 1

    # The layout

    def read(self, offset, size):
        with open(self.path, "rb") as file:
            return os.pread(file.fileno(), size, offset)

    def patch(self, offset, layout, *values):
        with open(self.path, "r+b") as file:
            os.pwrite(file.fileno(), struct.pack(layout, *values), offset)

    def field(self, offset, size=2):
        return int.from_bytes(self.read(offset, size), "little")

    def fat_entry(self, cluster):
        return self.field(14) * self.field(11) + cluster * self.bits // 8

    def data_start(self):
        fat_size = (self.field(22) or self.field(36, 4)) * self.field(11)
        return self.fat_entry(0) + fat_size + self.field(17) * 32

    def entry(self, short_name):
        """The offset of the directory entry with this name, which is written without its dot."""
        root = self.data_start() - self.field(17) * 32
        return self.read(0, self.used_size()).index(short_name.ljust(11).encode(), root)

    def chain(self, short_name):
        clusters = [self.field(self.entry(short_name) + 26)]
        while (following := self.field(self.fat_entry(clusters[-1]))) < 0xFFF0:
            clusters.append(following)
        return clusters

    def used_size(self):
        fat = self.read(self.fat_entry(0), 2000 * self.bits // 8).rstrip(b"\0")
        return self.data_start() + (-(-len(fat) * 8 // self.bits) - 2) * self.cluster

    # What the kernel makes of it

    def boot(self, boot, size=None, **options):
        os.truncate(self.path, size or self.used_size())
        return boot("-- /initrd/bin/describe_tree /initrd", ramdisk=self.path, **options)

    def expected(self, mappable):
        tree = {path: ["dir"] for path in ("bin", "Outer.dir", "Outer.dir/inner")}
        for path, data in self.files.items():
            checksum = str(zlib.adler32(data))
            tree[path] = ["file", str(len(data)), str(WRITTEN), str(WRITTEN), checksum, checksum,
                          checksum if mappable else ENODEV]
        return tree


KINDS = [(bits, 512 << shift, 512) for bits in (16, 32) for shift in range(8)] + [(16, 8192, 2048), (32, 4096, 4096)]


@pytest.mark.parametrize("bits, cluster, sector", KINDS)
def test_fat_image_reads_back(boot, tmp_path, bits, cluster, sector):
    # The kernel has to realign every other size.
    aligned = cluster.bit_length() % 2 == bits // 32 or sector == PAGE
    volume = Volume(tmp_path, bits, cluster, sector, aligned)
    machine = volume.boot(boot)

    assert read_description(machine, "/initrd") == volume.expected(mappable=cluster >= PAGE)
    assert ("align of ramdisk was necessary" in machine.log) == (cluster >= PAGE and not aligned)


@pytest.mark.parametrize("bits", [16, 32])
def test_fat_image_survives_compaction_and_realignment(boot, tmp_path, bits):
    volume = Volume(tmp_path, bits, aligned=False)
    size, outer = volume.used_size(), volume.chain("OUTER   DIR")

    run_on_host(BUILD / "unit/fat_tool", "compact", volume.path)
    tool("fsck.fat", "-n", volume.path)
    assert volume.used_size() == size - 8 * PAGE
    assert volume.chain("OUTER   DIR") != outer

    run_on_host(BUILD / "unit/fat_tool", "align", volume.path)
    tool("fsck.fat", "-n", volume.path)
    assert volume.data_start() % PAGE == 0

    assert read_description(volume.boot(boot), "/initrd") == volume.expected(mappable=True)


def test_fat_creation_time_counts_hundredths(boot, tmp_path):
    volume = Volume(tmp_path)
    volume.patch(volume.entry("FRAGMENTS") + 13, "B", 199)
    assert read_description(volume.boot(boot), "/initrd")["FRAGMENT.S"][3] == str(WRITTEN + 1)


def test_fat_image_that_cannot_be_realigned_is_read_without_mappings(boot, tmp_path):
    volume = Volume(tmp_path, aligned=False)
    size = volume.used_size()
    volume.patch(volume.fat_entry(1000), "<H", 0xFFFF)  # in use, but cut off

    machine = volume.boot(boot, size)
    assert read_description(machine, "/initrd") == volume.expected(mappable=False)
    assert "WARNING: [fat ramdisk] cannot align first data sector" in machine.log


def test_fat_damage_costs_only_what_it_touches(boot, tmp_path):
    volume = Volume(tmp_path)
    tool("mmd", "-i", volume.path, "::circle")
    size = volume.used_size()

    volume.patch(volume.fat_entry(volume.chain("FRAGMENTS")[3]), "<H", 3000)  # past the image's end
    volume.patch(volume.fat_entry(volume.chain("GAP1")[0]), "<H", 0xFFF7)  # a bad cluster
    for looping in "GAP3", "CIRCLE":
        volume.patch(volume.fat_entry(first := volume.chain(looping)[0]), "<H", first)
    volume.patch(volume.entry("GAP5") + 26, "<H", 1)  # before the data area
    volume.patch(volume.entry("GAP7") + 28, "<I", 0xFFFFFFFF)  # far longer than its chain
    volume.patch(volume.fat_entry(volume.chain("INNER")[0]), "<H", 3000)

    expected = volume.expected(mappable=True) | {"circle": ["dir"], "circle/": [EIO], "Outer.dir/inner/": [EIO]}
    for n in range(31, 40):  # the names in the directory's second cluster
        del expected[f"Outer.dir/inner/a-name-in-three-long-entries.{n}"]
    for path in "FRAGMENT.S", "gap1", "gap3", "gap5":
        expected[path][4:] = [EIO] * 3
    expected["gap7"] = ["file", str(0xFFFFFFFF), str(WRITTEN), str(WRITTEN), EIO]

    assert read_description(volume.boot(boot, size), "/initrd") == expected


def test_fat_image_with_a_bad_boot_sector_is_refused(boot, tmp_path):
    volume = Volume(tmp_path)
    size = volume.used_size()
    volume.patch(13, "B", 0)

    machine = volume.boot(boot, size, may_panic=True)
    machine.expect("cannot use the image: bad cluster size.*Unable to mount the initrd")

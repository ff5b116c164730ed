"""Random system calls from several processes at once, which the kernel must survive.

Each run takes a new seed, which the first line of the log gives: ZOMEK_FUZZ_SEED=N repeats it.
ZOMEK_FUZZ_CALLS=N makes the run as long as wanted.
"""

import os
import random
import struct

import pytest
from elftools.elf.elffile import ELFFile
from machine import BASE_VA

CALLS = int(os.environ.get("ZOMEK_FUZZ_CALLS", 200_000))

# The allocator's layout, from kernel/kmalloc: a main heap's record begins with its address, size
# and bytes allocated; a small heap is a 32 KB block with a 2 KB record, whose list links come
# before its heap record, and the first 2 KB of the block are its own block tree.
SMALL_HEAP_COST = 32 * 1024 + 2 * 1024
SMALL_HEAP_TREE = 2 * 1024
SMALL_HEAP_RECORD_HEAP = 16


def heap_bytes_in_use(machine):
    """The bytes that the kernel's objects hold: the blocks of the main heaps, with each small heap
    counted by the blocks allocated in it rather than by its own size."""
    with open(machine.kernel, "rb") as image:
        symbols = ELFFile(image).get_section_by_name(".symtab")
        address = {name: symbols.get_symbol_by_name(name)[0]["st_value"]
                   for name in ("heaps", "used_heaps", "small_heaps_list")}

    def words(at, count=1):
        return struct.unpack(f"<{count}I", machine.read_memory(at - BASE_VA, 4 * count))

    (used,) = words(address["used_heaps"])
    in_use = sum(words(heap + 8)[0] for heap in words(address["heaps"], used))
    node = words(address["small_heaps_list"])[0]
    while node != address["small_heaps_list"]:
        in_use += words(node + SMALL_HEAP_RECORD_HEAP + 8)[0] - SMALL_HEAP_TREE - SMALL_HEAP_COST
        node = words(node)[0]
    return in_use


def look_at_heaps(machine, when):
    machine.expect(f"fuzz: memory {when}\r?\n", timeout=120 + CALLS / 1000)
    in_use = heap_bytes_in_use(machine)
    machine.send("\n")
    return in_use


@pytest.mark.parametrize("cpu", [[], ["-cpu", "max"]], ids=["default", "max"])
def test_random_calls_stop_nothing(boot, cpu):
    seed = int(os.environ.get("ZOMEK_FUZZ_SEED") or random.randrange(1, 2**32))
    machine = boot(f"-- /initrd/bin/syscall_fuzz {seed} {CALLS} 4", add=["syscall_fuzz"], memory=64, qemu=cpu)
    repeat = f"ZOMEK_FUZZ_SEED={seed} repeats the run"

    before = look_at_heaps(machine, "before")
    after = look_at_heaps(machine, "after")
    pages = machine.expect(r"fuzz: (\d+) pages could be had before, (\d+) after")
    machine.expect(r"calls made.*: survived\r?\n")
    assert machine.wait_for_exit() == 0

    assert after <= before, f"the kernel's heaps hold {after - before} bytes more than before; {repeat}"
    # With as much held, a page fewer is a block of 2 KB that now has a page to itself.
    print(f"heaps: {before} bytes in use before, {after} after; pages to be had: {pages[1]}, {pages[2]}")

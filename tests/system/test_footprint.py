"""What the system costs: the size of its image, the memory it needs, and the time it takes to start."""

import re
import time

import pytest
from elftools.elf.elffile import ELFFile
from linux import linux_options
from machine import BUILD, plain

MAX_IMAGE_BYTES = 600 * 1024


def test_the_image_with_its_symbols_fits_in_600_kb():
    settings = (BUILD / "CMakeCache.txt").read_text()
    debug_options = re.search(r"^KERNEL_\w+:BOOL=ON$", settings, re.M)
    if debug_options or not re.search(r"^CMAKE_BUILD_TYPE:\w+=Release$", settings, re.M):
        pytest.skip("the limit is for the default build")
    with open(BUILD / "zomek", "rb") as file:
        assert ELFFile(file).get_section_by_name(".symtab").data_size > 0
    assert (BUILD / "zomek").stat().st_size <= MAX_IMAGE_BYTES


def test_the_shell_does_real_work_on_a_machine_of_8_mb(boot):
    shell = boot(memory=8).at_prompt()
    assert shell.run("ls /syst").split() == "acpi config console hw kernel modules pci".split()
    assert shell.run("echo $(ls -R /syst /initrd | sort | uniq | grep -x init)") == "init"
    assert shell.run("seq 1 20000 | awk '{ sum += $1 } END { print sum }'") == "200010000"

    # vi draws keys as they come in, so the line is looked for in what it shows. Once Escape has
    # taken it back to commands its status line begins with "-"; a key sent sooner could be taken
    # with the Escape as one key's sequence.
    shell.send("vi /tmp/note\n")
    shell.expect("/tmp/note")
    shell.send("ithe first line\x1b")
    back = re.compile(r"the first line.*- /tmp/note \[Modified\]", re.DOTALL)
    shell.wait_until(lambda: back.search(plain(shell.log)), "vi to take the line and the Escape")
    shell.send(":wq\r")
    shell.at_prompt()
    assert shell.run("cat /tmp/note; wc -c /tmp/note") == "the first line\n15 /tmp/note"


# Its memory all lies within the reach of the page directory that the kernel starts on.
def test_a_machine_of_4_mb_reaches_the_shell(boot):
    assert boot(memory=4).at_prompt().run("echo $((6 * 7))") == "42"


def seconds_to_first_words(boot, **options):
    started = time.monotonic()
    boot(**options).expect("process 1 runs")
    return time.monotonic() - started


@pytest.mark.long
def test_the_first_program_runs_in_a_tenth_of_the_time_linux_takes(boot, tmp_path):
    ours = min(seconds_to_first_words(boot, cmdline="-- /initrd/bin/growth start", add=["growth"]) for _ in range(3))
    linux = seconds_to_first_words(boot, **linux_options(tmp_path, "growth", "start"))
    print(f"first program: {ours:.3f} s here, {linux:.3f} s on Linux")
    assert ours <= linux / 10


def costs(boot, what, size):
    """Microseconds per operation, by operation and by the size at which it was measured."""
    machine = boot(f"-- /initrd/bin/growth {what} {size}", add=["growth"], memory=256)
    output = machine.read_through(r"\ndone\r?\n", timeout=240)
    table = {}
    for name, at, cost in re.findall(r"^([a-z0-9-]+) (\d+) ([\d.]+)\r?$", output, re.MULTILINE):
        table.setdefault(name, {})[int(at)] = float(cost)
    return table


# A clock of 250 Hz and a host with other work make single steps noisy, so the smaller half of the
# sizes is set against the larger half: a cost that grows with the size still shows.
@pytest.mark.long
@pytest.mark.parametrize("what, size", [("files", 10000), ("file", 64), ("processes", 500)])
def test_the_cost_of_an_operation_does_not_grow_with_the_size(boot, what, size):
    for name, by_size in costs(boot, what, size).items():
        steps = [by_size[at] for at in sorted(by_size)]
        if len(steps) > 1:
            smaller, larger = steps[: len(steps) // 2], steps[len(steps) // 2 :]
            mean = lambda costs: sum(costs) / len(costs)
            assert mean(larger) <= 3 * max(mean(smaller), 10), f"{name}: {by_size}"

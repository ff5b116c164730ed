"""Starting on different loaders, processors and memory sizes, and stopping by a panic."""

import re
import struct
import subprocess

import pytest
from guest_suite import run_suite
from machine import BUILD, ROOT, plain
from test_tracer import start_tracer_on, trace_until

CPU_LINES = {
    "qemu32": ["SSE 3 enabled", "PAT initialized", "Physical addr bits: 36"],
    "max": ["SSE 4.2 enabled", "AVX 2 enabled", "MTRR enabled", "PAT initialized", "Physical addr bits: 36"],
    "pentium2": ["MTRR enabled", "PAT initialized", "Physical addr bits: 36"],
}
CR0_CACHE_DISABLE, CR4_GLOBAL_PAGES = 1 << 30, 1 << 7
MODULES = "sysfs pci acpi kb8042 tracing tty fb serial sb16 systests debugpanel".split()


@pytest.mark.parametrize("memory", [8, 128, 2048])
@pytest.mark.parametrize("cpu", ["qemu32", "max", "pentium2"])
@pytest.mark.parametrize("loader", ["kernel", "grub"])
def test_boots_to_the_shell(boot, loader, cpu, memory):
    machine = boot(loader=loader, memory=memory, qemu=["-cpu", cpu]).at_prompt()
    assert machine.run("echo $((6 * 7)) | cat") == "42"

    log = plain(machine.log)
    assert re.findall(r"CPU: (.*)", log) == CPU_LINES[cpu]

    available_ends = re.findall(r"\d\d\) 0x\w+ - (0x\w+) \(1, ", log)
    assert int(available_ends[-1], 16) >> 20 == memory - 1
    assert re.search(r"0x0+100000 - 0x\w+ \(2, KRNL\)", log)


def this_build():
    """The commit, its tag, the build type and the compiler that the greeting has to name."""

    def git(*words):
        return subprocess.run(["git", "-C", ROOT, *words], capture_output=True, text=True).stdout.strip()

    commit = git("rev-parse", "--short=8", "HEAD") or "unknown"
    tag = "dirty" if git("status", "--porcelain", "--untracked-files=no") else git("tag", "--points-at", "HEAD")
    build_type = re.search(r"^CMAKE_BUILD_TYPE:\w+=(\w+)$", (BUILD / "CMakeCache.txt").read_text(), re.M)[1]
    compiler = subprocess.run(["g++", "-dumpfullversion"], capture_output=True, text=True, check=True).stdout
    return commit, " ".join(tag.split()) or "untagged", build_type, compiler.strip()


def test_greeting_follows_the_modules(shell):
    log = plain(shell.log)
    assert re.findall(r"Init kernel module: (\w+)", log) == MODULES
    commit, tag, build_type, compiler = map(re.escape, this_build())
    assert re.search(
        rf"Hello from Zomek 0\.1\.4, commit: {commit} \({tag}\)\n"
        rf".*Build type: {build_type}, compiler: gcc {compiler}\n"
        r".*timer_hz: 250; time_slice: 40 ms; in_hypervisor: yes\n"
        r" {20}\n( {20}[a-x ]{40}\n){6} {20}\n",
        log,
    )


@pytest.mark.parametrize("clock", ["1970-01-02T00:00:00", "1999-12-31T12:30:00", "2037-06-15T23:10:00"])
def test_date_comes_from_the_cmos(boot, clock):
    machine = boot(qemu=["-rtc", f"base={clock}"]).at_prompt()
    assert machine.run("date +%Y-%m-%dT%H:%M")[:-1] == clock[:15]


def test_early_lines_reach_the_tracer_whole(boot):
    """A line from before the console that only looks as if it had a time stamp keeps its text."""
    machine = boot("\n[123456789]x").at_prompt()
    start_tracer_on(machine, "sleep 1000")
    assert "LOG[01]: [123456789]x'\n" in trace_until(machine, "CPU: ")


# test_guest.py runs the suite on the default processor, which saves its state by FXSAVE.
@pytest.mark.parametrize("cpu", ["max", "pentium3"])
def test_fpu_state_on_other_processors(boot, cpu):
    run_suite(boot, "fpu_test", qemu=["-cpu", cpu])


def test_fpu_without_sse_ends_only_the_program(boot):
    machine = boot(qemu=["-cpu", "pentium2"]).at_prompt()
    assert machine.run("awk 'BEGIN { print 1 / 3 }'; echo $?").endswith("136")


def test_thread_areas_end_where_selectors_do(boot):
    machine = boot("-- /initrd/bin/fill_gdt", add=["fill_gdt"], memory=512)
    assert machine.expect(r"GDT: (\w{4})")[1] == "full"


def test_write_combining_by_mtrr(boot):
    """Without a PAT, the framebuffer console gets an MTRR. The caches must be on again afterwards."""
    machine = boot(loader="grub", sercon=False, qemu=["-cpu", "pentium2,-pat"])

    def once_idle():
        registers = machine.qmp("human-monitor-command", **{"command-line": "info registers"})
        return re.search("EIP=c01.*HLT=1", registers) and registers

    registers = machine.wait_until(once_idle, "the kernel to be idle")
    cr0, cr4 = (int(re.search(rf"{name}=(\w+)", registers)[1], 16) for name in ("CR0", "CR4"))
    assert not cr0 & CR0_CACHE_DISABLE and cr4 & CR4_GLOBAL_PAGES


@pytest.mark.parametrize(
    "command, exit_port, last_words, status",
    [
        ("reboot", True, "Rebooting the machine...", 0),
        ("poweroff", True, "Halting the system...", 1),
        ("poweroff", False, "System halted.", None),
    ],
)
def test_stopping_without_acpi(boot, command, exit_port, last_words, status):
    machine = boot("-noacpi", exit_port=exit_port).at_prompt()
    machine.send(f"{command} -f\n")
    machine.expect(last_words)
    assert status is None or machine.wait_for_exit() == status


# Panics


def panic_report(machine):
    assert machine.wait_for_exit() == 1
    return plain(machine.log).partition(" KERNEL PANIC " + "*" * 22 + "\n")[2]


WORD = "0x[0-9a-f]{8}"
STACK_TRACE = rf"Stacktrace \(\d+ frames\):\n(\[{WORD}\] [\w.:]+ \+ \d+\n)+\n"
REGISTERS = (
    rf"eflags: {WORD} \[ (\w+ )*\], IOPL: 0\n"
    rf"ss:  0x00000010, cs:  0x00000008, ds:  {WORD}, esp: {WORD}\n"
    rf"eip: {WORD}, eax: {WORD}, ecx: {WORD}, edx: {WORD}\n"
    rf"ebx: {WORD}, ebp: {WORD}, esi: {WORD}, edi: {WORD}\n"
)


@pytest.mark.parametrize(
    "options, rest",
    [
        ("", STACK_TRACE),
        ("-panic_nobt", ""),
        ("-panic_regs", REGISTERS + STACK_TRACE),
        ("-panic_nobt -panic_mmap", "System memory map from multiboot:\n(.*\n)+"),
    ],
    ids=["default", "nobt", "regs", "mmap"],
)
def test_panic_report(boot, options, rest):
    report = panic_report(boot(f"{options} -- /missing", may_panic=True))
    assert re.fullmatch(
        r"execve\('/missing'\) failed with -2\n\n"
        rf"Current task \[KERNEL\]: tid: \d+ \[do_async_init\], kernel stack: {WORD}\n"
        r"Interrupts: \[ \]\n" + rest,
        report,
    )


@pytest.mark.parametrize(
    "cmdline, expected",
    [
        ("-selftest panic2", r"\[panic\] Got fault 14 while trying to print the panic message\.\nCurrent task"),
        ("-selftest panic3", r"Interrupts: \[ 14 \].*\] fault_entry \+.*\] printk \+"),
        ("-selftest so3", rf"^\[Double fault\] Kernel stack: {WORD}\n.*SP: {WORD}\n.*\] selftest_so3 \+"),
    ],
    ids=["unprintable message", "in a fault", "double fault"],
)
def test_panic_says_where(boot, cmdline, expected):
    assert re.search(expected, panic_report(boot(cmdline, may_panic=True)), re.DOTALL)


def test_printk_cuts_marks_and_runs_out(boot):
    """Task stacks are not aligned to their size, so what is left is counted from their base."""
    machine = boot("-selftest printk", may_panic=True)
    assert panic_report(machine).startswith('No stack space for vprintk("printk with %lu bytes of stack left\n")')
    log = plain(machine.log)
    # The prefix's space, then 218 of the 300 bytes; the cut message loses its newline.
    assert re.search(r"\n\[ +[\d.]+\] {219}\[\.\.\.\]without a time stamp\n\[", log)
    marks = re.findall(r"\] (\[LOWSS\] )?printk with (\d+) bytes", log)
    assert [(mark, int(left) // 1000) for mark, left in marks] == [("", 12), ("", 7), ("", 2), ("[LOWSS] ", 1)]


def test_panic_in_a_system_call(boot):
    machine = boot("-- /initrd/bin/busybox true", exit_port=False, may_panic=True)
    machine.expect(r"Init exited with code: 0\s+Current task \[USER\]: tid: 1, pid: 1, ")
    machine.expect(r"Interrupts: \[ 128 \].*\] sys_exit\w* \+.*\] syscall_entry \+")


def test_panic_without_a_ramdisk(boot):
    machine = boot(loader=None, qemu=["-kernel", BUILD / "zomek", "-append", "-sercon"], may_panic=True)
    assert panic_report(machine).startswith("system_mmap_get_ramdisk_vaddr(0) failed\n")


def test_panic_before_there_is_a_console(boot, tmp_path):
    """The kernel is made to expect another magic number than the one that loaders pass."""
    kernel = tmp_path / "zomek"
    kernel.write_bytes((BUILD / "zomek").read_bytes().replace(struct.pack("<I", 0x2BADB002), b"none"))

    machine = boot(kernel=kernel, exit_port=False, may_panic=True)
    machine.expect_on_screen("^The Zomek kernel requires a multiboot-compatible bootloader\nCurrent task: NONE$")
    machine.expect_on_screen(r"\] kmain \+")

"""The tracing screen, and through it the tracer; and the coverage read-out."""

import json
import re
import shutil
import subprocess
from pathlib import Path

from machine import BUILD, ROOT, plain

PROMPT = r"Trace expr: [^\n]*\n\x1b\[93m> "
ERASE_LINE = "\x7f" * 80


def command(machine, keys):
    machine.send(keys)
    return plain(machine.read_through(PROMPT))


def start_tracer_on(machine, job):
    pid = machine.run(f"{job} & echo $!").split()[-1]
    command(machine, "tracer\n")
    assert "Tracing 1 tasks" in command(machine, f"t{pid}\r")


def trace_until(machine, pattern):
    machine.send("\r")
    return plain(machine.read_through(f"{pattern}[^\n]*\n"))


def test_calls_are_decoded_however_hostile(boot):
    machine = boot(add=["traced"]).at_prompt()
    start_tracer_on(machine, "traced")
    trace = trace_until(machine, r"KILLED BY SIGNAL: \S*SIGTERM")

    for line in [
        "LOG[01]: *** Init kernel module: tracing",
        "CALL pipe(pipefd: {3, 4}) -> 0",
        'ENTER writev(fd: 4, iov: (struct iovec[2]) {\n   {base: "ab\\n", len: 3}, \n   {base: "\\"\\x1", len: 2}\n}',
        'EXIT readv(fd: 3, iov: (struct iovec[2]) {\n   {base: "ab\\n\\"", len: 4}, \n   {base: "\\x1", len: 100}\n}) -> 5',
        'CALL open(path: "/tmp/traced", flags: O_CREAT|O_TRUNC, mode: 0644) -> 5',
        "CALL llseek(fd: 5, off: 4294967301, result: 4294967301, whence: SEEK_SET) -> 0",
        "ENTER write(fd: -1, buf: NULL, count: 5)",
        'ENTER write(fd: -1, buf: "' + "\\xff" * 16 + '...", count: 200)',
        'CALL rename(oldpath: "<fault>", newpath: "<fault>") -> -EFAULT',
        '   {base: "", len: 2147483648}, \n   {base: NULL, len: 9}, \n   {base: "", len: 4294967295}... \n})',
        "ENTER writev(fd: -1, iov: (raw) 0x",
        "EXIT write(fd: -1) -> -EBADF",
        "ENTER time()",
        "LOG[05]: Syscall NOT IMPLEMENTED: sys_time()",
        "EXIT time() -> -ENOSYS",
        "sig: 40000 []) -> -EINVAL",
        "GOT SIGNAL: SIGUSR1[10]",
        "KILLED BY SIGNAL: SIGTERM[15]",
    ]:
        assert line in trace


    # Kernel messages that quote the command line of the faulting child: the longest that fits, and one cut short.
    fault = r"LOG\[05\]: USER PAGE FAULT in attempt to WRITE 0x00000000 \(NON present\), EIP: 0x\w{8}, Cmdline: 'traced "
    assert re.search(fault + "x{93} '\n", trace)
    assert re.search(fault + "x{90}\\{\\.\\.\\.\\}\n", trace)
    assert "KILLED BY SIGNAL: SIGSEGV[11]" in trace

    machine.send("q")
    assert machine.at_prompt().run("echo alive") == "alive"


def test_a_shell_command_through_a_filter(shell):
    shell.run("echo the text that cat reads >/tmp/file")
    start_tracer_on(shell, "while :; do cat /tmp/file /missing >/tmp/out 2>&1; usleep 50000; done")
    command(shell, "b")
    command(shell, f"e{ERASE_LINE}open,read*,!readv\r")

    trace = trace_until(shell, "/missing.*?/missing")
    assert set(re.findall(r"(?:CALL|ENTER|EXIT) (\w+)", trace)) == {"open", "read"}
    assert 'EXIT read(fd: 3, buf: "the text that cat reads\\n") -> 24' in trace
    assert re.search(r'open\(path: "/missing", flags: O_LARGEFILE, mode: 0\d+\) -> -ENOENT', trace)


def test_filter_expressions_and_the_line_editor(shell):
    command(shell, "tracer\n")

    for keys, traced in [
        ("getp?id,dup*", "dup dup2 getppid getpgid dup3"),
        ("pipe* !pipe", "pipe2"),
        ("p*e,!", ""),
        ("ead\x1b[Hr\x1b[Fx\x1b[D\x1b[3~", "read"),
        ("read," + "x" * 32, ""),
    ]:
        command(shell, f"e{ERASE_LINE}{keys}\r")
        assert re.search(r"syscalls list\n(.*)", command(shell, "l"))[1].split() == traced.split()

    assert "Invalid input" in command(shell, "k101\r")
    assert "Printk lvl: 7" in command(shell, "k7\r")
    assert "Invalid input" in command(shell, "t0\r")
    assert "<idle>" in command(shell, "P") and "<idle>" not in command(shell, "p")
    assert "Start / stop tracing" in command(shell, "h")


def test_gcov_accepts_the_coverage_read_out(boot, tmp_path):
    # A second kernel, which is also the proof that a Debug build works.
    build = BUILD / "coverage"
    subprocess.run(["cmake", "-GNinja", "-S", ROOT, "-B", build, "-DKERNEL_GCOV=ON", "-DCMAKE_BUILD_TYPE=Debug"], check=True)
    subprocess.run(["ninja", "-C", build, "kernel_image"], check=True)

    machine = boot(kernel=build / "zomek", add=["dump_coverage"]).at_prompt()
    machine.run("for i in 1 2 3; do uname; done")

    name, data = machine.run("dump_coverage misc_syscalls || echo failed").split()
    (tmp_path / Path(name).name).write_bytes(bytes.fromhex(data))
    shutil.copy(Path(name).with_suffix(".gcno"), tmp_path)

    report = subprocess.run(["gcov", "-jt", Path(name).name], cwd=tmp_path, capture_output=True, text=True, check=True)
    assert report.stderr == ""
    functions = [function for file in json.loads(report.stdout)["files"] for function in file["functions"]]
    calls = {function["demangled_name"].partition("(")[0]: function["execution_count"] for function in functions}
    assert calls["sys_newuname"] >= 3 and calls["sys_socketcall"] == 0

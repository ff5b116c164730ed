"""An emulated PC under a test's control.

Every wait has a deadline and ends at once if the kernel panics. All that the serial line says is
printed, so pytest shows it when the test fails.
"""

import json
import os
import re
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest
from elftools.elf.elffile import ELFFile
from images import make_iso, make_ramdisk
from PIL import Image

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / os.environ.get("ZOMEK_BUILD", "build")

BASE_VA = 0xC0000000
DEADLINE = 60  # seconds; generous, since only a failing test waits that long
PROMPT = r"\x1b\[01;32m[^\n]*?# "
ESCAPE_SEQUENCE = re.compile(r"\x1b(\[[0-?]*[@-~]|[()].)")

# QEMU's names for the keys that are neither letters nor digits, without and with Shift.
KEY_NAMES = dict(zip(" \n\t\x1b\b-=[];'`\\,./", "spc ret tab esc backspace minus equal bracket_left bracket_right "
                     "semicolon apostrophe grave_accent backslash comma dot slash".split()))
SHIFTED = dict(zip('!@#$%^&*()_+{}:"~|<>?', "1234567890-=[];'`\\,./"))


def plain(text):
    """Terminal output without its escape sequences and carriage returns."""
    return ESCAPE_SEQUENCE.sub("", text).replace("\r", "")


class Machine:
    def __init__(self, scratch, cmdline="", *, sercon=True, memory=128, add=(), ramdisk=None, loader="kernel",
                 kernel=None, video_mode=None, qemu=(), icount=False, exit_port=True, may_panic=False):
        """
        cmdline     the kernel's options; "-- /initrd/bin/NAME" replaces init
        sercon      whether the console is the serial line rather than the screen
        add         files for /initrd/bin; a bare name is one of the programs in build/guest/
        ramdisk     an image to use instead
        loader      "kernel" (QEMU's own), "grub" (a CD, in `video_mode`), or None (see to it in `qemu`)
        qemu        further options for the emulator
        icount      let instructions measure time, so that the host's load cannot
        exit_port   whether a panic leaves the emulator
        may_panic   whether a panic is what the test is about
        """
        self.scratch = scratch
        self.may_panic = may_panic
        self.log = ""  # all that the serial line has said, a character for each byte
        self._position = 0  # how much of it expect() has consumed
        self._ended = False
        self._changed = threading.Condition()
        self._monitor = None
        self._live = sys.stdout is sys.__stdout__  # pytest -s

        self.kernel = kernel = kernel or BUILD / "zomek"
        cmdline = ("-sercon " if sercon else "") + cmdline
        if add:
            ramdisk = scratch / "initrd.img"
            make_ramdisk(ramdisk, [*(BUILD / "initrd").iterdir(), *(BUILD / "guest" / file for file in add)])
        ramdisk = ramdisk or BUILD / "initrd.img"

        # Socket pairs exist before the emulator does, so not a byte is missed.
        self._serial, their_serial = socket.socketpair()
        self._qmp, their_qmp = socket.socketpair()
        command = ["qemu-system-i386", "-m", memory, "-nic", "none", "-display", "none", "-no-reboot"]
        command += ["-chardev", f"socket,id=com1,fd={their_serial.fileno()}", "-serial", "chardev:com1"]
        command += ["-chardev", f"socket,id=qmp,fd={their_qmp.fileno()}", "-mon", "qmp,mode=control"]
        if loader == "kernel":
            command += ["-kernel", kernel, "-initrd", ramdisk, "-append", cmdline]
        elif loader == "grub":
            make_iso(scratch / "zomek.iso", kernel, ramdisk, cmdline, video_mode)
            command += ["-cdrom", scratch / "zomek.iso", "-boot", "d"]
        if exit_port:
            command += ["-device", "isa-debug-exit,iobase=0xf4,iosize=4"]
        if icount:
            command += ["-icount", "shift=0,sleep=off", "-rtc", "clock=vm"]

        with their_serial, their_qmp:
            self.process = subprocess.Popen([str(word) for word in (*command, *qemu)], stdin=subprocess.DEVNULL,
                                            pass_fds=(their_serial.fileno(), their_qmp.fileno()))
        self._qmp.settimeout(DEADLINE)
        self._reader = threading.Thread(target=self._read_serial, daemon=True)
        self._reader.start()

    def close(self):
        self.process.kill()
        self.process.wait()
        self._reader.join()
        self._serial.close()
        self._qmp.close()
        if not self._live:
            print(plain(self.log))
        self._check_for_panic()

    # The serial line

    def _read_serial(self):
        while not self._ended:
            try:
                text = self._serial.recv(65536).decode("latin-1")
            except ConnectionError:
                text = ""
            if self._live:
                print(plain(text), end="", flush=True)
            with self._changed:
                self.log += text
                self._ended = not text
                self._changed.notify_all()

    def _check_for_panic(self):
        __tracebackhide__ = True
        if not self.may_panic and (start := self.log.find("KERNEL PANIC")) >= 0:
            self.may_panic = True  # one report is enough
            with self._changed:
                self._changed.wait_for(lambda: self._ended, timeout=2)
            pytest.fail(plain(self.log[start:]), pytrace=False)

    def wait_until(self, condition, what="the condition", timeout=DEADLINE):
        """Polls `condition` and returns its first true result."""
        __tracebackhide__ = True
        deadline = time.monotonic() + timeout
        while True:
            ended, seen = self._ended, len(self.log)
            self._check_for_panic()
            if result := condition():
                return result
            if ended:
                pytest.fail(f"the machine stopped (status {self.process.wait()}) before {what}")
            if time.monotonic() > deadline:
                pytest.fail(f"waited {timeout} s in vain for {what}")
            with self._changed:
                self._changed.wait_for(lambda: self._ended or len(self.log) > seen, timeout=0.02)

    def expect(self, pattern, timeout=DEADLINE):
        """Consumes serial output up to a match of the regular expression, and returns the match."""
        __tracebackhide__ = True
        regex = re.compile(pattern, re.DOTALL)
        match = self.wait_until(lambda: regex.search(self.log, self._position), repr(pattern), timeout)
        self._position = match.end()
        return match

    def read_through(self, pattern, timeout=DEADLINE):
        """Like expect(), but returns all that it consumed."""
        __tracebackhide__ = True
        start = self._position
        end = self.expect(pattern, timeout).end()
        return self.log[start:end]

    def send(self, text):
        self._serial.sendall(text.encode("latin-1"))

    def at_prompt(self):
        self.expect(PROMPT)
        return self

    def run(self, command, timeout=DEADLINE):
        """Types one line at the serial shell's prompt; returns its output, once the prompt is back."""
        __tracebackhide__ = True
        self.send(command + "\n")
        start = self.expect(r"(?<!\r)\r?\n").end()  # the line editor wraps its echo with "\r\r\n"
        end = self.expect(PROMPT, timeout).start()
        return plain(self.log[start:end]).strip("\n")

    def wait_for_exit(self, timeout=DEADLINE):
        """The emulator's status: 0 after a power-off or reset, 1 through the exit port."""
        self.wait_until(lambda: self._ended, "the machine to stop", timeout)
        return self.process.wait()

    # The monitor: keyboard, screen and buttons

    def qmp(self, command, **arguments):
        if not self._monitor:
            self._monitor = self._qmp.makefile()
            self.qmp("qmp_capabilities")

        self._qmp.sendall(json.dumps({"execute": command, "arguments": arguments}).encode())
        for line in self._monitor:
            reply = json.loads(line)
            assert "error" not in reply, reply
            if "return" in reply:
                return reply["return"]
        pytest.fail(f"the machine stopped (status {self.process.wait()}) during {command}")

    def press(self, *chords):
        """Presses and releases keys by QEMU's names: press("ret", "alt-f2")."""
        for chord in chords:
            keys = [{"type": "qcode", "data": name} for name in chord.split("-")]
            self.qmp("send-key", keys=keys, **{"hold-time": 5})

    def type(self, text):
        for char in text:
            key = SHIFTED.get(char, char.lower())
            self.press(("shift-" if key != char else "") + KEY_NAMES.get(key, key))

    def read_memory(self, address, size):
        dump = self.scratch / "memory"
        self.qmp("pmemsave", val=address, size=size, filename=str(dump))
        return dump.read_bytes()

    def read_variable(self, name):
        """The value of one of the kernel's integer variables."""
        with open(self.kernel, "rb") as image:
            (symbol,) = ELFFile(image).get_section_by_name(".symtab").get_symbol_by_name(name)
        return int.from_bytes(self.read_memory(symbol["st_value"] - BASE_VA, symbol["st_size"]), "little")

    def vga_text(self):
        """The 25 lines of the VGA text screen, as one string."""
        text = self.read_memory(0xB8000, 80 * 25 * 2)[::2].replace(b"\0", b" ").decode("cp437")
        return "\n".join(text[row : row + 80].rstrip() for row in range(0, len(text), 80))

    def expect_on_screen(self, pattern, timeout=DEADLINE):
        __tracebackhide__ = True
        try:
            return self.wait_until(lambda: re.search(pattern, self.vga_text(), re.MULTILINE), repr(pattern), timeout)
        finally:
            if not self._ended:
                print(self.vga_text())

    def screenshot(self):
        picture = self.scratch / "screen.ppm"
        self.qmp("screendump", filename=str(picture))
        return Image.open(picture).convert("RGB")

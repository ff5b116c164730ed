"""The debug panel, seen through a terminal emulator on the serial line."""

import re

import pyte
import pytest

UP, DOWN, PAGE_UP, PAGE_DOWN = "\x1b[A", "\x1b[B", "\x1b[5~", "\x1b[6~"


class Panel:
    def __init__(self, machine):
        self.machine = machine
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.stream.use_utf8 = False  # or line drawing is ignored
        self.press("dp\n")

    def press(self, key, until=r"\x1b\[25;1H"):
        """Sends a key, waits for the redraw that it causes, and returns the screen's text."""
        self.machine.send(key)
        self.stream.feed(self.machine.read_through(until))
        return self.text()

    def text(self):
        return "\n".join(self.screen.display)

    def selected_row(self):
        (row,) = (line for y, line in enumerate(self.screen.display) if y > 3 and self.screen.buffer[y][6].reverse)
        return row


def test_each_screen(boot):
    panel = Panel(boot(qemu=["-cpu", "max"]).at_prompt())
    assert re.fullmatch(r"  ┌─\[ ZomekDebugPanel \]─{54}┐  ", panel.screen.display[1])
    assert re.fullmatch(r"  └─+\[rows 01 - 19 of 6\d\]┘  ", panel.screen.display[23])

    screens = {
        "2": [r"Total usable physical mem: +13\d{4} KB \[ ±127 MB \]", r"0x0000000000100000 - .* \(\d, KRNL\)"],
        "3": [r"Usable: +1[23]\d{4} KB", r"│ 0xc\w{7} │  64 MB │ +\d+\.\d% │  2048 │"],
        "4": [r" 1 +│ 1 +│ 1 +│ 0 +│ s +│ +64 │ /initrd/bin/init", r"│ R +│ +64 │ dp", r"<idle>", r"<wth:generic\(0\)>"],
        "5": [r"Spurious IRQ count: \d", r"Unmasked IRQs: #0 #2 #4 "],
        "6": [r"Not available: recompile with KMALLOC_HEAVY_STATS=1"],
        "1": [r"BUILDTYPE_STR +: (Release|Debug)", r"TIMER_HZ +: 250", r"HYPERVISOR +: 1", r"TERM_COLS +: 80"],
    }
    for key, patterns in screens.items():
        text = panel.press(key)
        for pattern in patterns:
            assert re.search(pattern, text), text

    panel.press(PAGE_DOWN)
    text = panel.press(PAGE_DOWN)
    assert "[rows 03 - 21" in text and "Main" not in text and "BUILDTYPE_STR" in panel.screen.display[4]
    assert "[rows 02 - 20" in panel.press(PAGE_UP)

    text = panel.press("2")
    while "00) 0x" not in text.partition("MTRRs (default type: WB)")[2]:
        text = panel.press(PAGE_DOWN)
    assert re.search(r"00\) 0x\w+ UC \[ *\d+ KB\]", text)

    panel.machine.send("q")
    assert panel.machine.at_prompt().run("echo $?") == "0"


def test_acting_on_tasks(shell):
    shell.run("sleep 1000 &")
    panel = Panel(shell)
    panel.press("4")
    panel.press("\r")
    assert "/initrd/bin/init" in panel.selected_row()

    # The key that dismisses an alert does nothing else, even if it is q.
    assert "Killing kernel threads or pid 1 is not allowed" in panel.press("k", until="to continue")
    assert "Alert" not in panel.press("q")

    while "sleep 1000" not in panel.selected_row():
        panel.press(DOWN)
    for key, state in [("s", "[rs]S"), ("t", "[rs]St"), ("c", "[rs]t"), ("t", "[rs]")]:
        panel.press(key)
        assert re.search(f"│ {state} +│", panel.selected_row())

    panel.press("k")
    shell.wait_until(lambda: not re.search(r"│ [rs] .*sleep 1000", panel.press("r")), "the task's end")

    for _ in range(15):
        panel.press(DOWN)
    assert "Stopping kernel threads is not allowed" in panel.press("s", until="to continue")
    panel.press(" ")
    assert "<ENTER>: select mode" in panel.press("\x1b")

    panel.press("\x14", until="Trace expr")
    assert "ZomekDebugPanel" in panel.press("q")
    shell.send("\x03")
    assert "sleep" not in shell.at_prompt().run("wait; ps").partition("cmdline")[2]


def test_on_the_screen_the_shell_comes_back(boot):
    machine = boot(sercon=False)
    machine.expect_on_screen("#$")
    machine.type("dp # before\n")
    machine.expect_on_screen(r"┌─\[ ZomekDebugPanel \]─")
    machine.type("4")
    machine.expect_on_screen(r"<wth:kb\(1\)>")
    machine.type("q")
    machine.expect_on_screen(r"# dp # before\n.*#$")


def test_selftest_from_the_shell(shell):
    assert "Running self-test: kcond" in shell.run("selftest kcond")
    assert "no test is called" in shell.run("selftest nothing")


@pytest.mark.parametrize("sercon", [True, False], ids=["serial", "keyboard"])
def test_panic_debugger(boot, sercon):
    # Over the serial line the screen is a framebuffer: memory that the kernel's linear map does not reach.
    loader = "grub" if sercon else "kernel"
    machine = boot("-pk -selftest panic", sercon=sercon, loader=loader, exit_port=False, may_panic=True)
    send, expect = (machine.send, machine.expect) if sercon else (machine.type, machine.expect_on_screen)
    expect(r"panic debugger ---\s+>")

    send("res zomek_build_info\n")
    address = int(expect(r"(?m)(?<!stack: )(0xc\w{7})\r*$")[1], 16)

    for command, answer in [
        (f"p 5 x {address + 160:#x}", f"{address + 160:#x}: 30 2e 31 2e 34 "),
        ("print i32 kopt_ttys", rf": +{1 if sercon else 2}\s"),
        (f"va2pa {address:#x}", f"{address - 0xC0000000:#010x}"),
        ("p u8 0x10", "Read error at vaddr: 0x00000010"),
        ("p x7 0x10", "Invalid fmt: 'x7'"),
        ("resolve", "Expected symbol"),
        ("frob", "Unrecognized command 'frob'"),
        ("?", "reboot +reboot the machine"),
    ]:
        send(command + "\n")
        expect(answer.rstrip())

    if sercon:
        send("p 2 x32 fb\n")
        framebuffer = int(expect(r": fd\w{6} (\w{8}) ")[1], 16)
        send(f"p x {framebuffer:#x}\n")
        expect(f"Read error at vaddr: {framebuffer:#010x}")

    send("reboot\n")
    assert machine.wait_for_exit() == 0

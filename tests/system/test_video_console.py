"""The VGA text screen and the PS/2 keyboard, and the shell on them."""

import re

import pytest
from guest_suite import run_suite
from machine import plain

AT_PROMPT = r"#\s*\Z"


@pytest.fixture
def console(boot):
    machine = boot(sercon=False)
    machine.expect_on_screen(AT_PROMPT)
    return machine


def enter(machine, line, expected):
    """Types a line, and waits for its output and the next prompt."""
    __tracebackhide__ = True
    machine.type(line + "\n")
    machine.expect_on_screen(rf"{expected}\n.*{AT_PROMPT}")


def test_ttys_as_programs_see_them(boot):
    run_suite(boot, "video_ttys", sercon=False)


def test_kernel_messages_reach_video_memory(boot):
    machine = boot("-ps2_log -ps2_selftest -- /initrd/bin/show_keys", sercon=False, add=["show_keys"])
    machine.expect("is ready")
    machine.expect_on_screen(r"^\[ *\d+\.\d{3}\] KB: Ctrl Config. Byte \(CTR\): +0x\w\w$")
    assert "failed" not in machine.vga_text()
    assert b"K\x02B\x02:\x02" in machine.read_memory(0xB8000, 80 * 25 * 2)  # green on black

    machine.press("a")
    machine.expect("61")  # the keyboard has survived its controller's self-test


PRINTABLE = "".join(map(chr, range(32, 127)))

KEYS = [
    ("ctrl-a ctrl_r-z ctrl-bracket_left ctrl-backslash ctrl-1", "\x01\x1a\x1b\x1c1"),
    ("alt-x esc tab backspace shift_r-backspace ret kp_enter", "\x1bx\x1b\t\x7f\b\r\r"),
    ("up shift-left ctrl-delete f1 shift-f1 f12 pgup", "\x1b[A\x1b[1;2D\x1b[3;5~\x1b[[A\x1b[24~\x1b[5~"),
    ("pause print alt-f5 meta_l ctrl_r-alt-delete", "\x1b[3;7~"),
    ("kp_8 kp_divide num_lock kp_8 kp_add", "8/\x1b[A+"),
    ("caps_lock a shift-a 1 caps_lock a", "AA1a"),
]


def test_keys_send_their_bytes(boot):
    machine = boot("-- /initrd/bin/show_keys", sercon=False, add=["show_keys"])
    machine.expect("is ready\r\n")

    machine.type(PRINTABLE)
    assert bytes.fromhex(machine.expect(r"\w{190}")[0]).decode() == PRINTABLE
    for chords, sent in KEYS:
        machine.press(*chords.split())
        assert bytes.fromhex(machine.expect(rf"\w{{{2 * len(sent)}}}")[0]).decode() == sent

    machine.press("ctrl-alt-delete")
    assert machine.wait_for_exit() == 0


def test_medium_raw_mode_reports_presses_and_releases(boot):
    machine = boot("-- /initrd/bin/show_keys raw", sercon=False, add=["show_keys"])
    machine.expect("is ready")
    machine.press("shift-a", "up", "alt-f2")
    machine.expect("2a1e9eaa" "67e7" "383cbcb8")


def test_shell(console):
    console.type("echo worlx\bd")
    console.press(*["left"] * 5)
    enter(console, "hello ", "^hello world")
    enter(console, "seq 20 | grep 7 >/tmp/f & wait; tac </tmp/f", r"^17\n7(\n.*Done.*)?")
    enter(console, "rev <<E\nabc\nE", "^cba")

    # Here it is the tty that echoes and erases.
    console.type("sh -c 'printf \"$((6 * 7))> \"; exec rev'\n")
    console.expect_on_screen("^42>$")
    console.type("\b\bab\t\bx\bc\n")
    console.expect_on_screen("^42> abc\ncba$")
    console.press("ctrl-c")
    console.expect_on_screen(rf"^\^C\n.*{AT_PROMPT}")

    for count in (1, 2, 3):
        console.press("ctrl-c")
        console.expect_on_screen(rf"(# \^C\n.*){{{count}}}{AT_PROMPT}")
    enter(console, "uname", "^Zomek")


def test_vi_gives_the_screen_back(console):
    enter(console, "clear; echo before", r"\Abefore")
    console.type("vi /tmp/note\n")
    console.expect_on_screen(r"\A\n(~\n){23}- /tmp/note 1/1")
    console.type("ifirst\nsecond\x1b")
    console.expect_on_screen(r"\Afirst\nsecond\n(~\n){22}- /tmp/note \[Modified\] 2/2")
    console.press("up")
    console.type("0x:wq\n")
    console.expect_on_screen(rf"\Abefore\n.* vi /tmp/note\n.*{AT_PROMPT}")
    enter(console, "cat /tmp/note", "^irst\nsecond")


def test_less_pages_and_ctrl_c_stops_a_flood(console):
    console.type("seq 100 >/tmp/f; less /tmp/f; yes\n")
    console.expect_on_screen(r"\A1\n(\d+\n){22}24\n/tmp/f")
    console.press("pgdn", "down")
    console.expect_on_screen(r"\A26\n")

    console.press("q")
    console.expect_on_screen(r"\A(y\n){24}")
    console.press("ctrl-c")
    console.expect_on_screen(AT_PROMPT)


def test_switching_ttys_and_scrolling_back(console):
    enter(console, "seq 100", r"\A77\n(\d+\n){22}100")
    console.press("shift-pgup", "shift-pgup", "shift-pgdn", "shift-pgup")
    console.expect_on_screen(r"\A67\n(\d+\n){23}91\Z")

    console.press("alt-f2")
    console.expect_on_screen(rf"\A.*{AT_PROMPT}")
    enter(console, "echo to one >/dev/tty1; echo to the shown >/dev/tty0", "^to the shown")

    console.press("alt-f1")
    console.expect_on_screen(r"^100\n.*# to one$")


@pytest.mark.parametrize("count", [1, 9])
def test_the_number_of_video_ttys_is_a_setting(boot, count):
    machine = boot(f"-ttys {count}", sercon=False)
    machine.expect_on_screen(AT_PROMPT)
    enter(machine, "ls /dev | grep -c '^tty[0-9]'; echo on one", rf"^{count + 1}\non one")

    machine.press(f"alt-f{count}", f"alt-f{count + 1}")  # the last tty, and one too many
    shown = r"\A\S*" if count > 1 else r"on one\n.*"
    enter(machine, "echo shown", rf"{shown}# echo shown\nshown")


@pytest.mark.parametrize("loader", ["kernel", "grub"], ids=["text_mode", "framebuffer"])
def test_a_console_flood_starves_nobody(boot, loader):
    machine = run_suite(boot, "console_flood", sercon=False, loader=loader)
    print(re.search(r"naps beside the flood: .*", plain(machine.log))[0])

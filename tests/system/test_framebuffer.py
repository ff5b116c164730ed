"""The framebuffer console and /dev/fb0, judged by screenshots."""

import re
import struct

import pytest
from guest_suite import run_suite
from machine import BUILD
from PIL import Image, ImageChops

BANNER_ROWS = 2

# In the order of the escape sequences' colour numbers, and then their bright forms.
PALETTE = [(0, 0, 0), (168, 0, 0), (0, 168, 0), (168, 168, 0), (0, 0, 198), (168, 0, 168), (0, 168, 168),
           (193, 193, 193), (128, 128, 128), (252, 0, 0), (0, 252, 0), (252, 252, 0), (0, 0, 252), (252, 0, 252),
           (0, 252, 252), (252, 252, 252)]
BLACK, WHITE, BRIGHT_YELLOW = PALETTE[0], PALETTE[7], PALETTE[11]


class Font:
    def __init__(self, name):
        data = (BUILD / "modules/fb" / f"font{name}.psf").read_bytes()
        start, _, _, size, self.height, self.width = struct.unpack_from("<6I", data, 8)
        self.masks = {
            bytes([n]).decode("cp437"): Image.frombytes("1", (self.width, self.height), data[start + n * size :][:size])
            for n in range(32, 255)
        }
        self.characters = {mask.tobytes(): char for char, mask in self.masks.items()}

    def draw(self, picture, row, col, char, fg, bg):
        x, y = col * self.width, row * self.height
        picture.paste(bg, (x, y, x + self.width, y + self.height))
        picture.paste(fg, (x, y), self.masks[char])

    def read(self, picture, top, rows=None):
        """The text in a picture, as far as it is on black."""
        ink = picture.convert("L").point(lambda level: 255 * (level > 0), "1")
        lines = []
        for y in range(top, picture.height - self.height + 1, self.height)[:rows]:
            cells = (ink.crop((x, y, x + self.width, y + self.height)) for x in range(0, picture.width, self.width))
            lines.append("".join(self.characters.get(cell.tobytes(), "?") for cell in cells).rstrip())
        return "\n".join(lines)


class Console:
    """A machine that GRUB has started in a graphics mode, or `machine`, which another loader has.

    `look` gives a picture of the screen; by default the emulator's."""

    def __init__(self, boot, cmdline="", font="8x16", machine=None, look=None, **options):
        self.machine = machine or boot(cmdline, loader="grub", sercon=False, **options)
        self.look = look or self.machine.screenshot
        self.font = Font(font)
        self.top = BANNER_ROWS * self.font.height
        self.picture = None  # the latest one

    def wait_for(self, condition, what):
        __tracebackhide__ = True

        def look():
            self.picture = self.look()
            return condition()

        try:
            return self.machine.wait_until(look, what)
        finally:
            print(self.text())

    def text(self):
        return self.font.read(self.picture, self.top)

    def banner(self):
        return self.font.read(self.picture, self.font.height // 2, rows=1)

    def expect(self, pattern):
        __tracebackhide__ = True
        return self.wait_for(lambda: re.search(pattern, self.text(), re.MULTILINE), repr(pattern))

    def expect_banner(self, pattern):
        __tracebackhide__ = True
        self.wait_for(lambda: re.fullmatch(pattern, self.banner()), f"the banner {pattern!r}")


def largest_difference(a, b):
    return max(high for _, high in ImageChops.difference(a, b).getextrema())


def test_banner_logo_and_cursor(boot):
    console = Console(boot, qemu=["-rtc", "base=2031-03-04T05:06:00"])
    console.expect_banner(r"Zomek \[\w+\] \[tty 1\] +\[04 Mar 2031 05:0\d\]")
    assert len(console.banner()) == 100
    assert {color for _, color in console.picture.crop((0, 0, 800, 26)).getcolors()} == {BLACK, BRIGHT_YELLOW}

    console.expect(r"^ {30}.*▒▒")
    console.expect("# █$")
    console.expect("#$")

    # The cursor gives back what it covered, also where a character was drawn under it.
    console.machine.type("abc")
    console.machine.press("left", "left")
    console.expect("# a█c$")
    console.machine.type("X")
    console.machine.press("end")
    console.expect("# aXbc█$")

    console.machine.press("alt-f2")
    console.expect_banner(r"Zomek \[\w+\] \[tty 2\].*")


# Each character on each background in each colour, then a box; the scrolling redraws whole rows.
LINES = [[(chr(33 + (16 * bg + fg) % 94), fg, bg) for fg in range(16)] for bg in range(8)]
BOX = {"lqwk": "┌─┬┐", "xa u": "│▒ ┤", "mqvj": "└─┴┘"}
TEST_CARD = (
    "\x1b[?25l\x1b[2J\x1b[999H"
    + "".join(
        "".join(f"\x1b[{(30, 82)[fg > 7] + fg};{40 + bg}m{char}" for char, fg, bg in line) + "\x1b[0m\n" for line in LINES
    )
    + "".join(f"\x1b(0{line}\x1b(B\n" for line in BOX)
    + "\x1b[1;1Hone cell at a time"
)


def expected_test_card(font, width, height):
    picture = Image.new("RGB", (width, height - BANNER_ROWS * font.height))
    lines = [[(char, PALETTE[fg], PALETTE[bg]) for char, fg, bg in line] for line in LINES]
    lines += [[(char, WHITE, BLACK) for char in line] for line in BOX.values()]

    for row, line in enumerate(lines, picture.height // font.height - 1 - len(lines)):
        for col, cell in enumerate(line):
            font.draw(picture, row, col, *cell)
    for col, char in enumerate("one cell at a time"):
        font.draw(picture, 0, col, char, WHITE, BLACK)
    return picture


@pytest.mark.parametrize(
    "mode, font, options, cpu",
    [
        ("800x600x32", "8x16", "", "qemu32"),
        ("800x600x32", "8x16", "-fb_no_opt -fb_no_wc", "qemu32"),
        ("640x480x32", "8x16", "", "pentium2"),
        ("1024x768x24", "8x16", "", "qemu32"),
        ("800x600x16", "8x16", "", "qemu32"),
        ("1920x1080x32", "16x32", "", "max"),
    ],
)
def test_every_way_of_drawing_gives_the_same_pixels(boot, tmp_path, mode, font, options, cpu):
    width, height, depth = map(int, mode.split("x"))
    (tmp_path / "card").write_text(TEST_CARD)

    console = Console(boot, options, font, video_mode=mode, add=[tmp_path / "card"], qemu=["-cpu", cpu])
    show_test_card(console, width, height, fast=depth == 32 and not options, tolerance=7 if depth == 16 else 0)


def show_test_card(console, width, height, fast, tolerance=0):
    """Shows /initrd/bin/card, and compares it with what it should look like."""
    __tracebackhide__ = True
    console.expect("#( █)?$")
    if fast:
        console.machine.wait_until(lambda: console.machine.read_variable("use_optimized"), "the fast routines")
    console.machine.type("cat /initrd/bin/card; read\n")

    expected = expected_test_card(console.font, width, height)
    console.wait_for(
        lambda: largest_difference(console.picture.crop((0, console.top, width, height)), expected) <= tolerance,
        "the test card",
    )


def test_a_killed_program_gives_the_screen_back(boot):
    console = Console(boot, add=["fb_paint"])
    console.expect("#( █)?$")
    console.machine.type("fb_paint\n")

    gradient = Image.new("RGB", (800, 600))
    gradient.putdata([(x // 4, y // 4, 0) for y in range(600) for x in range(800)])
    gradient.putpixel((799, 599), (255, 255, 255))
    console.wait_for(lambda: console.picture == gradient, "the gradient")

    console.machine.press("ctrl-c")
    console.expect(r"^painted\n(.*\n)+.*# █$")
    console.expect_banner(r"Zomek .*\]")
    assert console.picture.getpixel((799, 599)) == BLACK


def test_fbdev(boot):
    run_suite(boot, "fbdev", loader="grub")


@pytest.mark.parametrize("name, use_fpu", [("fbperf_nofpu", 0), ("fbperf_fpu", 1)])
def test_redraw_timing(boot, name, use_fpu):
    machine = boot(f"-selftest {name}", loader="grub")
    machine.expect(rf"fb size \(pixels\): 480000\s.*cycles per redraw: [1-9].*use_fpu: {use_fpu}")
    assert machine.screenshot().getcolors() == [(480000, WHITE)]


@pytest.mark.parametrize(
    "cmdline, message",
    [("-selftest panic", "selftest_panic"), ("--" + " word" * 20, "Too many arguments")],
    ids=["late", "before_paging"],
)
def test_a_panic_is_shown(boot, cmdline, message):
    Console(boot, cmdline, exit_port=False).expect(rf"KERNEL PANIC(.|\n)*{message}")

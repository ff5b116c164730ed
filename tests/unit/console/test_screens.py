"""The rows of screens.txt that a Linux console shows alike, checked by a terminal emulator.

The console's own test reads the same table, so each expectation is held against both."""

import re
from pathlib import Path

import pyte
import pytest

TABLE = Path(__file__).with_name("screens.txt")
ROWS, COLS = 4, 10

ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "a": "\a", "b": "\b", "v": "\v", "f": "\f", "e": "\x1b"}
STRING = r'"((?:[^"\\]|\\.)*)"'


def unescape(text):
    def one(match):
        s = match[1]
        return chr(int(s[1:], 16)) if s[0] == "x" else ESCAPES.get(s, s)

    return re.sub(r"\\(x[0-9a-fA-F]{2}|.)", one, text)


def read_table():
    """(line number, bytes written, screen, cursor, whether Linux agrees) for each row."""
    for number, line in enumerate(TABLE.read_text().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        written, result = line.split(" => ")
        pieces = re.findall(rf"(?:(\d+)\*)?{STRING}", written)
        row = re.fullmatch(rf"{STRING} (\d+) (\d+)( linux)?", result)
        assert pieces and row, f"{TABLE.name}:{number} is malformed"
        data = "".join(unescape(text) * int(times or 1) for times, text in pieces)
        yield number, data, unescape(row[1]), (int(row[2]), int(row[3])), bool(row[4])


class Screen(pyte.Screen):
    """The emulator, with the few requests of a Linux console that it lacks or departs from."""

    def set_margins(self, top=None, bottom=None, *_):
        super().set_margins(top or 1, bottom or self.lines)

    def index(self):
        """A line feed below the scroll region moves down, and stops at the last row."""
        if self.margins and self.cursor.y > self.margins.bottom:
            self.cursor.y = min(self.cursor.y + 1, self.lines - 1)
        else:
            super().index()

    def scroll(self, count, up):
        top, bottom = self.margins or (0, self.lines - 1)
        row = self.cursor.y
        self.cursor.y = bottom if up else top
        for _ in range(min(count or 1, self.lines)):
            (self.index if up else self.reverse_index)()
        self.cursor.y = row

    def scroll_up(self, count=1):
        self.scroll(count, up=True)

    def scroll_down(self, count=1):
        self.scroll(count, up=False)

    def save_cursor(self, *_):
        super().save_cursor()

    def restore_cursor(self, *_):
        super().restore_cursor()


class Stream(pyte.Stream):
    csi = {**pyte.Stream.csi, "S": "scroll_up", "T": "scroll_down", "`": "cursor_to_column",
           "s": "save_cursor", "u": "restore_cursor"}


def emulate(written):
    screen = Screen(COLS, ROWS)
    stream = Stream(screen)
    stream.use_utf8 = False
    stream.feed(written.replace("\n", "\r\n"))
    rows = [line.rstrip().encode("cp437").decode("latin-1") + "|" for line in screen.display]
    text = "".join(rows)
    text = text[: len(text.rstrip("|")) + 1] if text.strip("|") else ""
    return text, (screen.cursor.y, min(screen.cursor.x, COLS - 1))


LINUX_ROWS = [pytest.param(written, text, cursor, id=f"line {number}")
              for number, written, text, cursor, linux in read_table() if linux]


@pytest.mark.parametrize("written, text, cursor", LINUX_ROWS)
def test_a_terminal_emulator_agrees(written, text, cursor):
    assert emulate(written) == (text, cursor)

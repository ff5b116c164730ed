#!/usr/bin/python3
"""make_font.py OUTPUT SOURCE.psf.gz...

Makes a PSF2 font in the order of code page 437, which is what the console's cells hold. No packaged
font is in that order, so each glyph is looked up by its character in the first source that has it.
The sources are of one size.
"""

import gzip
import struct
import sys

PSF1_MAGIC = b"\x36\x04"
PSF1_MODE_512 = 1
PSF2_MAGIC = 0x864AB572
PSF2_HEADER = struct.Struct("<8I")
PSF2_HAS_UNICODE_TABLE = 1

# Python's codec takes the first 32 positions and the 128th for controls; the PC has pictures there.
CP437 = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼▶◀↕‼¶§▬↨↑↓→←∟↔▲▼" + bytes(range(32, 256)).decode("cp437").replace("\x7f", "⌂")


def read_font(path):
    """Gives the width, the height, and the glyphs by character."""
    with gzip.open(path) as file:
        data = file.read()

    # The glyphs are followed by a table of the characters that each stands for.
    if data.startswith(PSF1_MAGIC):
        start, count, size = 4, 512 if data[2] & PSF1_MODE_512 else 256, data[3]
        width, height = 8, size
        table = data[start + count * size :].decode("utf-16-le").split("\uffff")
        characters = [entry.partition("\ufffe")[0] for entry in table]
    else:
        _, _, start, _, count, size, height, width = PSF2_HEADER.unpack_from(data)
        table = data[start + count * size :].split(b"\xff")
        characters = [entry.partition(b"\xfe")[0].decode() for entry in table]

    return width, height, {c: data[start + n * size :][:size] for n in range(count) for c in characters[n]}


def make_font(sources):
    glyphs = {}
    for source in reversed(sources):
        width, height, more = read_font(source)
        glyphs.update(more)

    size = len(glyphs[" "])
    header = PSF2_HEADER.pack(PSF2_MAGIC, 0, PSF2_HEADER.size, PSF2_HAS_UNICODE_TABLE, len(CP437), size, height, width)
    return header + b"".join(glyphs[c] for c in CP437) + b"".join(c.encode() + b"\xff" for c in CP437)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    font = make_font(sys.argv[2:])
    with open(sys.argv[1], "wb") as output:
        output.write(font)

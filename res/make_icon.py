#!/usr/bin/env python3
"""Writes res/tolvek.ico, the application icon: a 3 x 3 grid of coloured tiles with gaps.

One icon file with two images, 32 x 32 and 16 x 16, each a 16-colour (4 bits per pixel)
BMP-format icon image with its AND mask. Standard library only; the output is the same
bytes on every run.

    python3 res/make_icon.py [OUTPUT]   # default: tolvek.ico beside this script
"""
import os
import struct
import sys

# The 16 standard VGA colours, in the order of the Windows 16-colour palette (R, G, B).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, GREY, WHITE = 0, 8, 15
TRANSPARENT = None

# Fill colours of the nine tiles, row by row from the top.
TILE_COLOURS = [
    [9, 11, 10],   # red, yellow, lime
    [14, 12, 13],  # aqua, blue, fuchsia
    [6, 5, 1],     # teal, purple, maroon
]


def draw(size, tile, gap, margin, outlined):
    """Returns size rows of size palette indices (None = transparent), top row first."""
    pixels = [[TRANSPARENT] * size for _ in range(size)]
    for row in range(3):
        for column in range(3):
            top = margin + row * (tile + gap)
            left = margin + column * (tile + gap)
            for y in range(tile):
                for x in range(tile):
                    colour = TILE_COLOURS[row][column]
                    if outlined:
                        edge = x in (0, tile - 1) or y in (0, tile - 1)
                        if edge:
                            colour = BLACK
                        elif x == 1 and y == 1:
                            colour = WHITE  # a small highlight in the corner
                    pixels[top + y][left + x] = colour
    return pixels


def icon_image(pixels):
    """Encodes one icon image: BITMAPINFOHEADER, palette, XOR bitmap, AND mask."""
    size = len(pixels)
    xor_stride = (size * 4 + 31) // 32 * 4
    and_stride = (size + 31) // 32 * 4
    xor_rows, and_rows = [], []
    for row in reversed(pixels):  # bottom-up, as in every BMP
        xor = bytearray(xor_stride)
        mask = bytearray(and_stride)
        for x, index in enumerate(row):
            if index is TRANSPARENT:
                mask[x // 8] |= 0x80 >> (x % 8)
                index = BLACK
            xor[x // 2] |= index << (4 if x % 2 == 0 else 0)
        xor_rows.append(bytes(xor))
        and_rows.append(bytes(mask))
    bits = b"".join(xor_rows) + b"".join(and_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(bits), 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    return header + palette + bits


def icon_file(images):
    """Encodes an .ico file (ICONDIR, one ICONDIRENTRY per image, the images)."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 16, 0, 1, 4,
                               len(image), offset)
        offset += len(image)
        data += image
    return directory + entries + data


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "tolvek.ico")
    images = [
        # 32 x 32: tiles of 8 px with a black outline, 3 px gaps, 1 px margin.
        (32, icon_image(draw(32, tile=8, gap=3, margin=1, outlined=True))),
        # 16 x 16: solid tiles of 4 px, 1 px gaps, 1 px margin.
        (16, icon_image(draw(16, tile=4, gap=1, margin=1, outlined=False))),
    ]
    with open(output, "wb") as f:
        f.write(icon_file(images))
    print(f"{output}: {', '.join(f'{s}x{s}' for s, _ in images)}, 16 colours")


if __name__ == "__main__":
    main()

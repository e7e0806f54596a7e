"""A small PNG bar chart without any drawing library: pixels in a bytearray, a 5 × 7 bitmap
font for the labels, and zlib for the PNG stream.

    chart = BarChart(...); chart.save("docs/bench.png")
"""

import math
import struct
import zlib

# 5 × 7 glyphs, one string of five "#"/"." per row. Labels are drawn in capitals.
GLYPHS = {
    " ": ".....|.....|.....|.....|.....|.....|.....",
    "0": ".###.|#...#|#..##|#.#.#|##..#|#...#|.###.",
    "1": "..#..|.##..|..#..|..#..|..#..|..#..|.###.",
    "2": ".###.|#...#|....#|...#.|..#..|.#...|#####",
    "3": "#####|...#.|..#..|...#.|....#|#...#|.###.",
    "4": "...#.|..##.|.#.#.|#..#.|#####|...#.|...#.",
    "5": "#####|#....|####.|....#|....#|#...#|.###.",
    "6": "..##.|.#...|#....|####.|#...#|#...#|.###.",
    "7": "#####|....#|...#.|..#..|.#...|.#...|.#...",
    "8": ".###.|#...#|#...#|.###.|#...#|#...#|.###.",
    "9": ".###.|#...#|#...#|.####|....#|...#.|.##..",
    "A": ".###.|#...#|#...#|#####|#...#|#...#|#...#",
    "B": "####.|#...#|#...#|####.|#...#|#...#|####.",
    "C": ".###.|#...#|#....|#....|#....|#...#|.###.",
    "D": "###..|#..#.|#...#|#...#|#...#|#..#.|###..",
    "E": "#####|#....|#....|####.|#....|#....|#####",
    "F": "#####|#....|#....|####.|#....|#....|#....",
    "G": ".###.|#...#|#....|#.###|#...#|#...#|.####",
    "H": "#...#|#...#|#...#|#####|#...#|#...#|#...#",
    "I": ".###.|..#..|..#..|..#..|..#..|..#..|.###.",
    "J": "..###|...#.|...#.|...#.|...#.|#..#.|.##..",
    "K": "#...#|#..#.|#.#..|##...|#.#..|#..#.|#...#",
    "L": "#....|#....|#....|#....|#....|#....|#####",
    "M": "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#",
    "N": "#...#|#...#|##..#|#.#.#|#..##|#...#|#...#",
    "O": ".###.|#...#|#...#|#...#|#...#|#...#|.###.",
    "P": "####.|#...#|#...#|####.|#....|#....|#....",
    "Q": ".###.|#...#|#...#|#...#|#.#.#|#..#.|.##.#",
    "R": "####.|#...#|#...#|####.|#.#..|#..#.|#...#",
    "S": ".####|#....|#....|.###.|....#|....#|####.",
    "T": "#####|..#..|..#..|..#..|..#..|..#..|..#..",
    "U": "#...#|#...#|#...#|#...#|#...#|#...#|.###.",
    "V": "#...#|#...#|#...#|#...#|#...#|.#.#.|..#..",
    "W": "#...#|#...#|#...#|#.#.#|#.#.#|#.#.#|.#.#.",
    "X": "#...#|#...#|.#.#.|..#..|.#.#.|#...#|#...#",
    "Y": "#...#|#...#|.#.#.|..#..|..#..|..#..|..#..",
    "Z": "#####|....#|...#.|..#..|.#...|#....|#####",
    ".": ".....|.....|.....|.....|.....|.##..|.##..",
    ",": ".....|.....|.....|.....|.##..|..#..|.#...",
    ":": ".....|.##..|.##..|.....|.##..|.##..|.....",
    ";": ".....|.##..|.##..|.....|.##..|..#..|.#...",
    "/": "....#|....#|...#.|..#..|.#...|#....|#....",
    "-": ".....|.....|.....|#####|.....|.....|.....",
    "+": ".....|..#..|..#..|#####|..#..|..#..|.....",
    "(": "...#.|..#..|.#...|.#...|.#...|..#..|...#.",
    ")": ".#...|..#..|...#.|...#.|...#.|..#..|.#...",
    "[": ".###.|.#...|.#...|.#...|.#...|.#...|.###.",
    "]": ".###.|...#.|...#.|...#.|...#.|...#.|.###.",
    "%": "##...|##..#|...#.|..#..|.#...|#..##|...##",
    "@": ".###.|#...#|#.###|#.#.#|#.###|#....|.####",
    "=": ".....|.....|#####|.....|#####|.....|.....",
    "<": "...#.|..#..|.#...|#....|.#...|..#..|...#.",
    ">": ".#...|..#..|...#.|....#|...#.|..#..|.#...",
    "_": ".....|.....|.....|.....|.....|.....|#####",
    "*": ".....|..#..|#.#.#|.###.|#.#.#|..#..|.....",
}


class Canvas:
    def __init__(self, width, height, background=(255, 255, 255)):
        self.width, self.height = width, height
        self.pixels = bytearray(bytes(background) * (width * height))

    def rect(self, x0, y0, x1, y1, colour):
        x0, x1 = max(0, min(x0, x1)), min(self.width, max(x0, x1))
        y0, y1 = max(0, min(y0, y1)), min(self.height, max(y0, y1))
        row = bytes(colour) * (x1 - x0)
        for y in range(y0, y1):
            start = (y * self.width + x0) * 3
            self.pixels[start:start + len(row)] = row

    def text(self, x, y, text, colour=(0, 0, 0), scale=2):
        """Draws `text` with its top left corner at (x, y); returns the width drawn."""
        for i, char in enumerate(text.upper()):
            glyph = GLYPHS.get(char, GLYPHS["*"])
            for gy, line in enumerate(glyph.split("|")):
                for gx, bit in enumerate(line):
                    if bit == "#":
                        px, py = x + (i * 6 + gx) * scale, y + gy * scale
                        self.rect(px, py, px + scale, py + scale, colour)
        return text_width(text, scale)

    def save(self, path):
        raw = bytearray()
        stride = self.width * 3
        for y in range(self.height):
            raw.append(0)  # no filter
            raw += self.pixels[y * stride:(y + 1) * stride]

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                      chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def text_width(text, scale=2):
    return len(text) * 6 * scale - scale


def grouped_log_bars(path, title, groups, series, colours, note=""):
    """One group of bars per workload, one bar per series, heights on a log scale.

    groups: [(label, {series name: value or None})]; a missing value leaves a gap with "n/a".
    """
    values = [v for _, row in groups for v in row.values() if v]
    top = 10 ** math.ceil(math.log10(max(values) * 1.05))
    bottom = 10 ** math.floor(math.log10(min(values) / 1.05))
    if top / bottom < 100:
        bottom = top / 100
    bar, gap, left, right, plot_top, plot_height = 22, 34, 90, 20, 80, 330
    width = left + right + len(groups) * (len(series) * bar + gap)
    width = max(width, 760)
    height = plot_top + plot_height + 120
    canvas = Canvas(width, height)
    canvas.text(left, 16, title, scale=2)
    if note:
        canvas.text(left, 40, note, colour=(90, 90, 90), scale=1)
    base = plot_top + plot_height

    def y_of(value):
        return base - int(plot_height * (math.log10(value) - math.log10(bottom)) /
                          (math.log10(top) - math.log10(bottom)))

    decade = bottom
    while decade <= top * 1.0001:
        y = y_of(decade)
        canvas.rect(left - 4, y, width - right, y + 1, (220, 220, 220))
        label = f"{decade:g}X"
        canvas.text(left - 8 - text_width(label, 1), y - 3, label, scale=1)
        decade *= 10
    canvas.rect(left, plot_top, left + 1, base, (0, 0, 0))
    canvas.rect(left, base, width - right, base + 1, (0, 0, 0))

    x = left + gap // 2
    for label, row in groups:
        for name in series:
            value = row.get(name)
            if value:
                canvas.rect(x, y_of(value), x + bar - 2, base, colours[name])
                figure = f"{value:.1f}" if value < 100 else f"{value:.0f}"
                canvas.text(x + (bar - 2 - text_width(figure, 1)) // 2, y_of(value) - 10, figure, scale=1)
            else:
                canvas.text(x + 2, base - 10, "N/A", colour=(150, 150, 150), scale=1)
            x += bar
        group_width = len(series) * bar
        for line_number, line in enumerate(label.split("\n")):
            canvas.text(x - group_width + (group_width - text_width(line, 1)) // 2, base + 8 + line_number * 10,
                        line, scale=1)
        x += gap

    legend_x, legend_y = left, base + 50
    for name in series:
        canvas.rect(legend_x, legend_y, legend_x + 12, legend_y + 12, colours[name])
        legend_x += 18 + canvas.text(legend_x + 18, legend_y + 3, name, scale=1) + 24
    canvas.save(path)

#!/usr/bin/python3
"""Writes png_reader_fixtures.inc beside this file: small PNG files of every colour type, depth,
transparency and interlacing, written by ImageMagick and Pillow (the makers of
tests/imagemagick/check_png_tiles.py), each with its pixels as independent readers decode them,
in the layout the reader serves it in: grey, RGB or RGBA, 8 or 16 bits a sample (16-bit samples
little-endian, as the machines the tests run on hold them).

The pixels are Pillow's where Pillow reads the depth whole; ImageMagick's (read at 16 bits a
sample) for 16-bit colour and grey + alpha, which Pillow narrows, for 16-bit samples with
transparency and for grey below 8 bits with a tRNS key, which Pillow compares with the widened
samples. Where both read a file whole
they must agree. Run it again (and commit what it writes) when the table changes:

    /usr/bin/python3 tests/formats/png/make_reader_fixtures.py
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "imagemagick"))
from check_png_tiles import NOISE, GREY, ALPHA, chunks, im, make_source, pillow_reads_whole, write_chunks, with_chunk  # noqa: E402
from tile_checks import make_icc  # noqa: E402

# (name, width, height, how, layout, tRNS to add: None, or "first" for a key of the first pixel)
# Layouts as formats/pixel_band.h numbers them.
GREY8, RGB8, RGBA8, GREY16, RGB16, RGBA16 = range(6)
FIXTURES = [
    ("grey1", 11, 7, ("im", GREY + im(1, 0)), GREY8, None),
    ("grey2", 11, 7, ("im", GREY + im(2, 0)), GREY8, None),
    ("grey4", 9, 5, ("im", GREY + im(4, 0)), GREY8, None),
    ("grey8", 9, 5, ("im", GREY + im(8, 0)), GREY8, None),
    ("grey16", 11, 7, ("im", GREY + ["-depth", "16"] + im(16, 0)), GREY16, None),
    ("rgb8", 11, 7, ("im", NOISE + im(8, 2)), RGB8, None),
    ("rgb16", 9, 5, ("im", NOISE + ["-depth", "16"] + im(16, 2)), RGB16, None),
    ("pal1", 11, 7, ("pillow", "P", {"colors": 2, "bits": 1}), RGB8, None),
    ("pal2", 9, 5, ("pillow", "P", {"colors": 4, "bits": 2}), RGB8, None),
    ("pal4", 11, 7, ("pillow", "P", {"colors": 16, "bits": 4}), RGB8, None),
    ("pal8", 9, 5, ("pillow", "P", {"colors": 200}), RGB8, None),
    ("ga8", 11, 7, ("im", GREY + ALPHA + im(8, 4)), RGBA8, None),
    ("ga16", 9, 5, ("im", GREY + ALPHA + ["-depth", "16"] + im(16, 4)), RGBA16, None),
    ("rgba8", 11, 7, ("im", NOISE + ALPHA + im(8, 6)), RGBA8, None),
    ("rgba16", 9, 5, ("im", NOISE + ALPHA + ["-depth", "16"] + im(16, 6)), RGBA16, None),
    ("rgb8-adam7", 13, 9, ("im", NOISE + im(8, 2, "-interlace", "PNG")), RGB8, None),
    ("grey16-adam7", 11, 9, ("im", GREY + ["-depth", "16"] + im(16, 0, "-interlace", "PNG")), GREY16, None),
    ("grey2-adam7", 13, 9, ("im", GREY + im(2, 0, "-interlace", "PNG")), GREY8, None),
    ("pal8-adam7", 13, 9, ("im", NOISE + ["-colors", "16", "-type", "Palette", "-interlace", "PNG"]), RGB8, None),
    ("rgba16-adam7", 11, 9, ("im", NOISE + ALPHA + ["-depth", "16"] + im(16, 6, "-interlace", "PNG")), RGBA16,
     None),
    ("pal4-trns", 11, 7, ("pillow", "P", {"colors": 16, "bits": 4, "trns": True}), RGBA8, None),
    ("pal8-trns-adam7", 13, 9, ("im", NOISE + ["-colors", "16", "-type", "PaletteAlpha", "-channel", "A",
                                               "-fx", "i%3==0?0.5:1", "+channel", "-interlace", "PNG"]), RGBA8, None),
    ("grey8-trns", 9, 5, ("pillow", "L", {"transparency": 7}), RGBA8, "first"),
    ("grey2-trns", 11, 7, ("im", GREY + im(2, 0)), RGBA8, "first"),
    ("grey16-trns", 9, 5, ("im", GREY + ["-depth", "16"] + im(16, 0)), RGBA16, "first"),
    ("rgb8-trns", 9, 5, ("pillow", "RGB", {"transparency": (1, 2, 3)}), RGBA8, "first"),
    ("rgb16-trns", 11, 7, ("im", NOISE + ["-depth", "16"] + im(16, 2)), RGBA16, "first"),
    ("rgb8-iccp", 9, 5, ("pillow", "RGB", {"icc": True}), RGB8, None),
]


def raw_samples(path):
    """The samples of the first pixel as the file stores them, for a tRNS key. Every filter leaves
    the first pixel of the first row as stored: nothing lies left of it or above it."""
    import zlib
    found = chunks(path)
    ihdr = found[0][1]
    width, height, depth, color_type = struct.unpack(">IIBB", ihdr[:10])
    data = zlib.decompress(b"".join(body for kind, body in found if kind == b"IDAT"))
    samples = {0: 1, 2: 3}[color_type]
    row_bytes = (width * samples * depth + 7) // 8
    first = data[1:1 + row_bytes]
    if depth == 16:
        return [struct.unpack(">H", first[2 * i:2 * i + 2])[0] for i in range(samples)]
    if depth == 8:
        return list(first[:samples])
    return [first[0] >> (8 - depth)]


def add_key(path):
    """A tRNS chunk keyed to the first pixel's colour, so that some pixels are transparent."""
    values = raw_samples(path)
    found = [(kind, body) for kind, body in chunks(path) if kind != b"tRNS"]
    write_chunks(path, with_chunk(found, b"tRNS", struct.pack(">%dH" % len(values), *values), b"IDAT"))


def magick_rgba16(path, width, height):
    data = subprocess.run(["/usr/bin/convert", path, "-depth", "16", "-endian", "MSB", "rgba:-"], check=True,
                          capture_output=True).stdout
    assert len(data) == width * height * 8
    return [struct.unpack(">4H", data[i:i + 8]) for i in range(0, len(data), 8)]


def pillow_pixels(path, layout):
    from PIL import Image
    with Image.open(path) as image:
        image.load()
        if layout == GREY8:
            return [(v,) for v in image.convert("L").getdata()]
        if layout == GREY16:
            return [(v,) for v in image.getdata()]  # mode I: the 16-bit samples whole
        if layout == RGB8:
            return list(image.convert("RGB").getdata())
        return list(image.convert("RGBA").getdata())


def in_layout(rgba16, layout):
    """ImageMagick's 16-bit RGBA in `layout`: 8-bit samples are v / 257 exactly."""
    out = []
    for r, g, b, a in rgba16:
        if layout in (GREY8, GREY16):
            assert r == g == b and a == 65535
        px = {GREY8: (r,), GREY16: (r,), RGB8: (r, g, b), RGB16: (r, g, b)}.get(layout, (r, g, b, a))
        if layout in (GREY8, RGB8, RGBA8):
            assert all(v % 257 == 0 for v in px)
            px = tuple(v // 257 for v in px)
        out.append(px)
    return out


def pack(pixels, layout):
    fmt = "<H" if layout >= GREY16 else "B"
    return b"".join(struct.pack(fmt, v) for px in pixels for v in px)


def c_bytes(data):
    lines = []
    for at in range(0, len(data), 24):
        lines.append("    " + "".join("%d," % b for b in data[at:at + 24]))
    return "\n".join(lines)


def make_fixture(work, fixture, icc):
    """Writes the fixture's PNG into `work`: its path."""
    name, width, height, how, layout, key = fixture
    path = os.path.join(work, name + ".png")
    make_source(path, width, height, how, icc)
    # Without the times and texts ImageMagick adds, so that the file is the same at each writing.
    write_chunks(path, [(kind, body) for kind, body in chunks(path) if kind not in (b"tIME", b"tEXt", b"zTXt", b"iTXt")])
    if key:
        add_key(path)
    return path


def decoded(path, width, height, layout, key=None):
    """The pixels of the PNG at `path` in `layout`, one tuple of samples a pixel, as Pillow reads
    it where it reads it whole (and ImageMagick agrees), or else as ImageMagick reads it."""
    ihdr = chunks(path)[0][1]
    depth, color_type = ihdr[8], ihdr[9]
    magick = in_layout(magick_rgba16(path, width, height), layout)
    # Pillow keys grey below 8 bits after widening the samples, so that the key matches none.
    low_grey_key = depth < 8 and color_type == 0 and key
    if pillow_reads_whole(depth, color_type) and layout in (GREY8, RGB8, RGBA8, GREY16) and not low_grey_key:
        pixels = pillow_pixels(path, layout)
        assert pixels == magick, "Pillow and ImageMagick read %s apart" % path
        return pixels
    return magick


def main():
    work = tempfile.mkdtemp(prefix="png-reader-fixtures-")
    icc = os.path.join(work, "srgb.icc")
    make_icc(icc)
    with open(icc, "r+b") as f:  # the profile's date fixed, so that each writing is the same
        f.seek(24)
        f.write(struct.pack(">6H", 2000, 1, 1, 0, 0, 0))
    out = ["// Written by make_reader_fixtures.py beside this file (which says how): PNG files made by",
           "// ImageMagick and Pillow, and their pixels as Pillow or ImageMagick decodes them, in the layout",
           "// the reader serves. Do not edit by hand.", ""]
    table = []
    for index, fixture in enumerate(FIXTURES):
        name, width, height, how, layout, key = fixture
        path = make_fixture(work, fixture, icc)
        pixels = decoded(path, width, height, layout, key)
        transparent = any(px[3] != (65535 if layout == RGBA16 else 255) for px in pixels) if layout in (RGBA8, RGBA16) else False
        if key or "trns" in name:
            assert transparent, "%s has no transparent pixel" % name
        with open(path, "rb") as f:
            file_bytes = f.read()
        icc_bytes = b""
        if "iccp" in name:
            with open(icc, "rb") as f:
                icc_bytes = f.read()
        out.append("const uint8_t kFile%d[] = {  // %s" % (index, name))
        out.append(c_bytes(file_bytes))
        out.append("};")
        out.append("const uint8_t kPixels%d[] = {" % index)
        out.append(c_bytes(pack(pixels, layout)))
        out.append("};")
        if icc_bytes:
            out.append("const uint8_t kProfile%d[] = {" % index)
            out.append(c_bytes(icc_bytes))
            out.append("};")
        table.append('    {"%s", %d, %d, PixelLayout(%d), kFile%d, sizeof kFile%d, kPixels%d, sizeof kPixels%d, %s, %s},' % (
            name, width, height, layout, index, index, index, index,
            "kProfile%d" % index if icc_bytes else "nullptr", "sizeof kProfile%d" % index if icc_bytes else "0"))
    out.append("")
    out.append("const ReaderFixture kReaderFixtures[] = {")
    out.extend(table)
    out.append("};")
    with open(os.path.join(HERE, "png_reader_fixtures.inc"), "w") as f:
        f.write("\n".join(out) + "\n")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes the bitmaps that the BMP reader's tests read (tests/formats/bmp/fixtures): made by
ImageMagick and by Pillow as people have them, a few turned into another row order or header
kind here, each with the pixels Pillow decodes from it and, where it holds one, its colour
profile. Run it with the system's Python (it has Pillow) and commit what it writes.

For every bitmap NAME the folder holds NAME.bmp, NAME.rgb or NAME.rgba (the picture as Pillow
shows it, top row first) and NAME.icc where it embeds a profile; fixtures.txt lists them, one a
line: name, the layout the reader serves (rgb or rgba), width, height."""
import io
import os
import struct
import subprocess
import tempfile

from PIL import Image, ImageCms

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def picture(width, height, seed, alpha):
    """A picture whose every sample differs from its neighbours', alpha from 0 to 255 included."""
    im = Image.new("RGBA" if alpha else "RGB", (width, height))
    im.putdata([tuple(((x * 37 + y * 101 + c * 59 + seed * 13) ^ (x * y)) & 0xFF
                      for c in range(4 if alpha else 3)) for y in range(height) for x in range(width)])
    return im


def imagemagick(im, *options, kind="BMP"):
    """`im` saved by ImageMagick as a BMP (BMP3: with a 40-byte header) with `options` before
    the output."""
    with tempfile.TemporaryDirectory() as work:
        source, out = os.path.join(work, "in.png"), os.path.join(work, "out.bmp")
        im.save(source)
        subprocess.run(["convert", source, *options, kind + ":" + out], check=True)
        with open(out, "rb") as f:
            return f.read()


def pillow(im):
    buffer = io.BytesIO()
    im.save(buffer, "BMP")
    return buffer.getvalue()


def fields(data):
    """bfOffBits, the info header's size, width, height, bit count."""
    offset, = struct.unpack_from("<I", data, 10)
    size, width, height, _, bits = struct.unpack_from("<IiiHH", data, 14)
    return offset, size, width, height, bits


def top_down(data):
    """The same bitmap with its rows stored top row first and a negative height."""
    offset, _, width, height, bits = fields(data)
    stride = (width * bits // 8 + 3) // 4 * 4
    rows = [data[offset + i * stride: offset + (i + 1) * stride] for i in range(height)]
    out = bytearray(data[:offset]) + b"".join(reversed(rows)) + data[offset + height * stride:]
    struct.pack_into("<i", out, 22, -height)
    return bytes(out)


def profile_before_pixels(data):
    """A V5 bitmap whose profile follows its pixels, with the profile moved in front of them."""
    offset, size, width, height, bits = fields(data)
    start, length = struct.unpack_from("<II", data, 14 + 112)
    profile = data[14 + start: 14 + start + length]
    pixels = data[offset: 14 + start]
    out = bytearray(data[:offset]) + profile + pixels
    struct.pack_into("<I", out, 2, len(out))
    struct.pack_into("<I", out, 10, offset + length)
    struct.pack_into("<I", out, 14 + 112, offset - 14)
    return bytes(out)


def with_masks(data, red, green, blue, alpha, compression=3):
    """A 32-bit V5 bitmap's pixels stored again under other masks (each of 8 bits)."""
    offset, size, width, height, bits = fields(data)
    assert size == 124 and bits == 32
    old = struct.unpack_from("<IIII", data, 54)
    out = bytearray(data)
    struct.pack_into("<I", out, 30, compression)
    struct.pack_into("<IIII", out, 54, red, green, blue, alpha)
    shift = lambda mask: (mask & -mask).bit_length() - 1
    for at in range(offset, offset + width * height * 4, 4):
        pixel, = struct.unpack_from("<I", data, at)
        new = 0
        for was, now in zip(old, (red, green, blue, alpha)):
            if was and now:
                new |= ((pixel & was) >> shift(was)) << shift(now)
        struct.pack_into("<I", out, at, new)
    return bytes(out)


def main():
    os.makedirs(HERE, exist_ok=True)
    for name in os.listdir(HERE):
        os.remove(os.path.join(HERE, name))
    icc = bytearray(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
    # The same bytes at every run: a fixed creation date, and no profile ID (zero: not computed).
    struct.pack_into(">6H", icc, 24, 2026, 1, 1, 0, 0, 0)
    icc[84:100] = bytes(16)
    icc = bytes(icc)
    with tempfile.TemporaryDirectory() as work:
        icc_path = os.path.join(work, "srgb.icc")
        with open(icc_path, "wb") as f:
            f.write(icc)
        v5_alpha = imagemagick(picture(29, 17, 3, True))
        v5_alpha_icc = imagemagick(picture(23, 11, 4, True), "-profile", icc_path)
        cases = [
            # name, file, the layout the reader serves
            ("im-24-plain-37x23", imagemagick(picture(37, 23, 1, False), "-type", "TrueColor", kind="BMP3"), "rgb"),
            ("im-24-v5-37x23", imagemagick(picture(37, 23, 2, False), "-type", "TrueColor"), "rgb"),
            ("pil-24-13x7", pillow(picture(13, 7, 5, False)), "rgb"),
            ("pil-24-top-down-13x7", top_down(pillow(picture(13, 7, 6, False))), "rgb"),
            ("pil-32-no-mask-11x5", pillow(picture(11, 5, 7, True)), "rgb"),
            ("im-32-v5-alpha-29x17", v5_alpha, "rgba"),
            ("im-32-v5-alpha-top-down-29x17", top_down(v5_alpha), "rgba"),
            ("im-32-v5-alpha-profile-23x11", v5_alpha_icc, "rgba"),
            ("im-32-v5-alpha-profile-before-pixels-23x11", profile_before_pixels(v5_alpha_icc), "rgba"),
            ("im-24-v5-profile-9x6", imagemagick(picture(9, 6, 8, False), "-type", "TrueColor", "-profile", icc_path), "rgb"),
            ("masks-rgba-order-29x17", with_masks(v5_alpha, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), "rgba"),
            ("masks-xbgr-no-alpha-29x17", with_masks(v5_alpha, 0xFF000000, 0xFF0000, 0xFF00, 0), "rgb"),
        ]
    with open(os.path.join(HERE, "fixtures.txt"), "w") as index:
        for name, data, layout in cases:
            with open(os.path.join(HERE, name + ".bmp"), "wb") as f:
                f.write(data)
            im = Image.open(io.BytesIO(data))
            im.load()
            assert im.mode == layout.upper(), (name, im.mode)
            with open(os.path.join(HERE, name + "." + layout), "wb") as f:
                f.write(im.tobytes())
            # ImageMagick decodes the same pixels; a profile in front of them it calls an
            # improper header, which Pillow and Windows take.
            if "before-pixels" not in name:
                magick = subprocess.run(["convert", "BMP:-", "-depth", "8", layout + ":-"], input=data, check=True,
                                        capture_output=True).stdout
                assert magick == im.tobytes(), name
            if "profile" in name:
                with open(os.path.join(HERE, name + ".icc"), "wb") as f:
                    f.write(icc)
            index.write("%s\t%s\t%d\t%d\n" % (name, layout, im.width, im.height))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Makes the preview of sources through the preview job (tests/tools/preview_pixels), as the
window does at a load, and checks every picture against an independent reader: Pillow.

Sources, made here by Pillow, ImageMagick and cjpeg from a smooth photo-like picture with some
texture:
- PNG of every kind: RGB, RGBA, grey, grey with alpha, a palette with transparency, 1-bit grey,
  16-bit grey and RGB (ImageMagick), an interlaced one (ImageMagick);
- BMP: 24-bit from Pillow and ImageMagick, 32-bit with alpha from ImageMagick;
- JPEG: 4:2:0, 4:2:2, 4:4:4, grey, progressive (Pillow), arithmetic (cjpeg), each orientation 1 to
  8 (an EXIF tag written by Pillow), CMYK (Pillow's, Adobe's inverted inks).

Each picture has the size the fit gives (the longer side meets it, the other rounded, never
larger than the source) and equals Pillow's decode of the whole file, turned upright
(ImageOps.exif_transpose), alpha laid over white, averaged down by the plain rule (a picture
pixel is the mean of the source pixels whose x × width / source width and y × height / source
height fall on it; Pillow's own box filter weighs the pixels that a picture pixel's edge cuts,
which a dithered 1-bit picture shows as large differences): PNG and BMP to within 1 on every
sample (their decodes are exact), JPEG within 2.5 on average and 12 at the 99th percentile
(libjpeg's scaled decode, 1/8 to 8/8, against its whole decode with fancy upsampling).

Damaged sources that the load takes (a PNG cut short, a PNG whose image data's CRC is wrong, a
JPEG cut short) answer "damaged".
"""
import argparse
import io
import os
import struct
import subprocess
import sys
import zlib

import numpy as np
from PIL import Image, ImageOps

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tile_checks import for_cutter, work_folder  # noqa: E402

FIT = (160, 120)
# The most mean difference, and the most at the 99th percentile (or at all, for exact decodes).
LIMITS = {"png": (1.0, 1), "bmp": (1.0, 1), "jpg": (2.5, 12)}


def photo(width, height, seed=1):
    """A smooth picture with some texture: gradients, waves and mild noise."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    r = 128 + 90 * np.sin(x / 37.0) * np.cos(y / 53.0)
    g = 40 + 170 * x / max(1, width - 1)
    b = 200 - 150 * y / max(1, height - 1) + 30 * np.sin((x + y) / 11.0)
    picture = np.stack([r, g, b], axis=2) + rng.normal(0, 6, (height, width, 3))
    return Image.fromarray(np.clip(picture, 0, 255).astype(np.uint8), "RGB")


def alpha_of(width, height):
    y, x = np.mgrid[0:height, 0:width]
    return Image.fromarray(((x * 255 // max(1, width - 1) + y) % 256).astype(np.uint8), "L")


def preview_size(width, height, fit):
    fw, fh = fit
    if width <= fw and height <= fh:
        return width, height
    if width * fh >= height * fw:
        return fw, max(1, (height * fw * 2 + width) // (width * 2))
    return max(1, (width * fh * 2 + height) // (height * 2)), fh


def reference(path, size):
    image = ImageOps.exif_transpose(Image.open(path))
    has_alpha = image.mode in ("RGBA", "LA", "PA") or (image.mode in ("P", "L", "RGB", "I;16", "I")
                                                         and "transparency" in image.info)
    if image.mode in ("I;16", "I;16B", "I"):
        image = Image.fromarray((np.asarray(image, dtype=np.uint32) >> 8).astype(np.uint8), "L")
    if has_alpha:
        rgba = image.convert("RGBA")
        white = Image.new("RGBA", rgba.size, (255, 255, 255, 255))
        image = Image.alpha_composite(white, rgba)
    image = image.convert("RGB")
    return image.size, box_reduced(np.asarray(image, dtype=np.int64), size)


def box_reduced(pixels, size):
    """The mean of the source pixels whose x × width / source width and y × height / source
    height fall on each picture pixel."""
    height, width = pixels.shape[:2]
    columns = np.arange(width) * size[0] // width
    rows = np.arange(height) * size[1] // height
    sums = np.zeros((size[1], size[0], 3), dtype=np.int64)
    np.add.at(sums, (rows[:, None], columns[None, :]), pixels)
    counts = np.zeros((size[1], size[0]), dtype=np.int64)
    np.add.at(counts, (rows[:, None], columns[None, :]), 1)
    return ((sums + counts[:, :, None] // 2) // counts[:, :, None]).astype(np.int32)


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(b"\n", 3)
    width, height = map(int, parts[1].split())
    return np.frombuffer(parts[3], dtype=np.uint8).reshape(height, width, 3).astype(np.int32)


def with_exif_orientation(image, path, orientation, **options):
    exif = Image.Exif()
    exif[0x0112] = orientation
    image.save(path, "JPEG", exif=exif.tobytes(), **options)


def make_sources(work):
    """(name, path, kind) of every good source, and (name, path) of the damaged ones."""
    sources, damaged = [], []
    base = photo(613, 419)

    def add(name, kind):
        path = os.path.join(work, name)
        sources.append((name, path, kind))
        return path

    base.save(add("rgb8.png", "png"))
    rgba = base.copy()
    rgba.putalpha(alpha_of(*base.size))
    rgba.save(add("rgba8.png", "png"))
    base.convert("L").save(add("grey8.png", "png"))
    la = base.convert("L").convert("LA")
    la.putalpha(alpha_of(*base.size))
    la.save(add("grey-alpha.png", "png"))
    palette = base.quantize(64)
    palette.save(add("palette-trns.png", "png"), transparency=3)
    base.convert("1").save(add("grey1.png", "png"))
    ppm = os.path.join(work, "base.ppm")
    base.save(ppm)
    subprocess.run(["convert", ppm, "-colorspace", "gray", "-depth", "16", "-define", "png:color-type=0",
                    "PNG:" + add("grey16.png", "png")], check=True)
    subprocess.run(["convert", ppm, "-depth", "16", "PNG48:" + add("rgb16.png", "png")], check=True)
    subprocess.run(["convert", ppm, "-interlace", "PNG", "PNG24:" + add("interlaced.png", "png")], check=True)
    tall = photo(300, 1234, 3)
    tall.save(add("tall.png", "png"))

    base.save(add("pillow24.bmp", "bmp"))
    subprocess.run(["convert", ppm, "BMP3:" + add("magick24.bmp", "bmp")], check=True)
    rgba_png = os.path.join(work, "rgba-for-bmp.png")
    rgba.save(rgba_png)
    subprocess.run(["convert", rgba_png, "-define", "bmp:format=bmp4", "BMP:" + add("magick32-alpha.bmp", "bmp")],
                   check=True)

    base.save(add("s420.jpg", "jpg"), "JPEG", quality=92, subsampling=2)
    base.save(add("s422.jpg", "jpg"), "JPEG", quality=92, subsampling=1)
    base.save(add("s444.jpg", "jpg"), "JPEG", quality=92, subsampling=0)
    base.convert("L").save(add("grey.jpg", "jpg"), "JPEG", quality=92)
    base.save(add("progressive.jpg", "jpg"), "JPEG", quality=92, progressive=True)
    arithmetic = subprocess.run(["cjpeg", "-arithmetic", "-quality", "92", ppm], check=True, capture_output=True).stdout
    with open(add("arithmetic.jpg", "jpg"), "wb") as f:
        f.write(arithmetic)
    for orientation in range(1, 9):
        with_exif_orientation(photo(501, 307, orientation), add("orientation%d.jpg" % orientation, "jpg"),
                              orientation, quality=92)
    base.convert("CMYK").save(add("cmyk.jpg", "jpg"), "JPEG", quality=92)

    with open(os.path.join(work, "rgb8.png"), "rb") as f:
        png = f.read()
    cut = os.path.join(work, "cut.png")
    with open(cut, "wb") as f:
        f.write(png[: len(png) * 7 // 10])
    damaged.append(("png cut short", cut))
    idat = png.index(b"IDAT")
    spoiled = bytearray(png)
    spoiled[idat + 200] ^= 0x55
    crc = os.path.join(work, "crc.png")
    with open(crc, "wb") as f:
        f.write(bytes(spoiled))
    damaged.append(("png image data CRC", crc))
    with open(os.path.join(work, "s420.jpg"), "rb") as f:
        jpeg = f.read()
    cut_jpeg = os.path.join(work, "cut.jpg")
    with open(cut_jpeg, "wb") as f:
        f.write(jpeg[: len(jpeg) * 6 // 10])
    damaged.append(("jpeg cut short", cut_jpeg))
    return sources, damaged


def run_tool(tool, wine, work, jobs):
    job_file = os.path.join(work, "jobs.txt")
    named = for_cutter([p for job in jobs for p in (job[0], job[1])] + [job_file], wine)
    with open(job_file, "w") as f:
        for i in range(len(jobs)):
            f.write("preview\t%d\t%d\t%s\t%s\n" % (FIT[0], FIT[1], named[2 * i], named[2 * i + 1]))
    runner = ["wine", tool] if wine else [tool]
    out = subprocess.run(runner + [named[-1]], check=True, capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="tests/tools/preview_pixels")
    parser.add_argument("--wine", action="store_true")
    args = parser.parse_args()
    failures = []
    with work_folder("tolvek-preview-") as (work, _):
        sources, damaged = make_sources(work)
        jobs = [(path, path + ".ppm") for _, path, _ in sources] + [(path, path + ".ppm") for _, path in damaged]
        answers = run_tool(args.tool, args.wine, work, jobs)
        if len(answers) != len(jobs):
            print("the tool answered %d jobs of %d" % (len(answers), len(jobs)))
            return 1
        for (name, path, kind), answer in zip(sources, answers):
            (width, height), expected = reference(path, (1, 1))
            size = preview_size(width, height, FIT)
            _, expected = reference(path, size)
            if answer != "done %d %d" % size:
                failures.append("%s: answered %r, wanted a picture of %d x %d" % (name, answer, size[0], size[1]))
                continue
            got = read_ppm(path + ".ppm")
            difference = np.abs(got - expected)
            mean, p99 = float(difference.mean()), float(np.percentile(difference, 99))
            if kind != "jpg":
                p99 = float(difference.max())
            most_mean, most_p99 = LIMITS[kind]
            print("%-20s %3d x %3d  mean %.2f  p99 %.0f  max %d" % (name, size[0], size[1], mean, p99,
                                                                    int(difference.max())))
            if mean > most_mean or p99 > most_p99:
                failures.append("%s: differs from Pillow's by %.2f on average, %.0f at the 99th percentile"
                                % (name, mean, p99))
        for (name, _), answer in zip(damaged, answers[len(sources):]):
            print("%-20s %s" % (name, answer))
            if answer != "damaged":
                failures.append("%s: answered %r, not damaged" % (name, answer))
    for failure in failures:
        print("FAIL", failure)
    print("preview pixels: %d sources, %d damaged, %d failures" % (len(sources), len(damaged), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

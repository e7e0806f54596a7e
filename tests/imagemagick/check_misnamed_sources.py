#!/usr/bin/env python3
"""The real program in batch mode, under Wine, on images saved under another format's name, as
downloads often are: a JPEG saved as .png and as .bmp, a PNG saved as .jpg, a BMP saved as .png,
all written by ImageMagick, and a JPEG named .JPEG. Each is cut as what it holds: its tiles are
named with the extension of what they hold (the source's own when it is that format's, case
kept), ImageMagick reads each tile as that format, and its pixels are the source's at that place
(exactly for PNG and BMP; for JPEG within the loss of a re-encoded tile)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import wine_paths  # noqa: E402

SETTINGS = "[PARAM]\r\nDEVW=100\r\nDEVH=100\r\nDEVX=2\r\nDEVY=2\r\nMODE=0\r\nDIR=0\r\nSAVE=\r\n"
WIDTH, HEIGHT = 250, 160  # 100 × 100 tiles: columns of 100, 100, 50; rows of 100, 60
COLUMNS = [(0, 100), (100, 100), (200, 50)]
ROWS = [(0, 100), (100, 60)]

# (file name, what ImageMagick writes into it, the tiles' extension, ImageMagick's name for it)
SOURCES = [
    ("download.png", "JPEG", ".jpg", "JPEG"),
    ("scan.bmp", "JPEG", ".jpg", "JPEG"),
    ("screenshot.jpg", "PNG24", ".png", "PNG"),
    ("drawing.png", "BMP3", ".bmp", "BMP3"),  # a 40-byte header, as its tiles keep
    ("PHOTO.JPEG", "JPEG", ".JPEG", "JPEG"),
]


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="tolvek.exe")
    parser.add_argument("--launcher", required=True, help="quoted_launcher.exe")
    args = parser.parse_args()
    failures = []
    work = tempfile.mkdtemp(prefix="tolvek-misnamed-")
    try:
        folder = os.path.join(work, "program")
        images = os.path.join(work, "images")
        os.mkdir(folder)
        os.mkdir(images)
        program = os.path.join(folder, "tolvek.exe")
        shutil.copy(args.program, program)
        with open(os.path.join(folder, "tolvek.ini"), "w", newline="") as f:
            f.write(SETTINGS)
        paths = []
        for name, written, _, _ in SOURCES:
            path = os.path.join(images, name)
            options = ["-sampling-factor", "2x2", "-quality", "92"] if written == "JPEG" else []
            run(["convert", "-size", "%dx%d" % (WIDTH, HEIGHT), "-seed", str(len(paths) + 3), "plasma:fractal",
                 *options, "%s:%s" % (written, path)])
            paths.append(path)

        windows = wine_paths.windows_paths([program] + paths)
        try:
            status = subprocess.run(["wine", args.launcher, *windows], timeout=120).returncode
        except subprocess.TimeoutExpired:
            print("FAIL the program did not end by itself within 120 s")
            return 1
        if status != 0:
            failures.append("the program ended with exit code %d" % status)

        expected = {name for name, _, _, _ in SOURCES}
        for name, written, extension, magick in SOURCES:
            base = os.path.splitext(name)[0]
            source = os.path.join(images, name)
            for row, (top, height) in enumerate(ROWS):
                for column, (left, width) in enumerate(COLUMNS):
                    tile_name = "%s[%02d][%02d]%s" % (base, row + 1, column + 1, extension)
                    expected.add(tile_name)
                    tile = os.path.join(images, tile_name)
                    if not os.path.isfile(tile):
                        failures.append("%s: no %s" % (name, tile_name))
                        continue
                    # ImageMagick would read the brackets of the name as a frame number.
                    plain = os.path.join(work, "tile")
                    shutil.copy(tile, plain)
                    kind = run(["identify", "-format", "%m %w %h", plain]).strip()
                    if kind != "%s %d %d" % (magick, width, height):
                        failures.append("%s: %s is %s, not %s %d %d" % (name, tile_name, kind, magick, width, height))
                        continue
                    part = os.path.join(work, "part.png")
                    run(["convert", "%s:%s" % (written.rstrip("0123456789"), source), "-crop",
                         "%dx%d+%d+%d" % (width, height, left, top), "+repage", "PNG24:" + part])
                    if magick == "JPEG":
                        result = subprocess.run(["compare", "-metric", "PSNR", "%s:%s" % (magick, plain), part,
                                                 "null:"], capture_output=True, text=True)
                        psnr = result.stderr.split()[0] if result.stderr.split() else "?"
                        if psnr != "inf" and not (psnr.replace(".", "", 1).isdigit() and float(psnr) >= 30):
                            failures.append("%s: %s differs from its part of the image (PSNR %s dB)" % (
                                name, tile_name, psnr))
                    else:
                        result = subprocess.run(["compare", "-metric", "AE", "%s:%s" % (magick, plain), part,
                                                 "null:"], capture_output=True, text=True)
                        if result.stderr.strip() != "0":
                            failures.append("%s: %s differs from its part of the image in %s pixels" % (
                                name, tile_name, result.stderr.strip()))
        present = set(os.listdir(images))
        if present != expected:
            failures.append("beside the images, more: %s; missing: %s" % (
                sorted(present - expected), sorted(expected - present)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL", failure)
    print("%d misnamed sources cut in batch mode, %d tiles checked, %d failures" % (
        len(SOURCES), len(SOURCES) * len(ROWS) * len(COLUMNS), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

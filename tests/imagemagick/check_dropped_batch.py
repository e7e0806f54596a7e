#!/usr/bin/env python3
"""Several files dropped together on the real window, under Wine: a JPEG with a space in its
name, a text file named .jpg and a PNG, all written by ImageMagick, dropped in that order on the
main window that ui_tests runs (MainDialogTest.FilesOfTheImageMagickCheckDroppedAreCutInTheDropsOrder).
The two images are cut in the drop's order with the window's settings (100 × 100 tiles), the text
file is named in the batch's closing box, and ImageMagick reads every tile back: its format, its
size, and its pixels against the source's part (exactly for PNG; for JPEG within the loss of a
re-encoded tile)."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import wine_paths  # noqa: E402

WIDTH, HEIGHT = 250, 160  # 100 × 100 tiles: columns of 100, 100, 50; rows of 100, 60
COLUMNS = [(0, 100), (100, 100), (200, 50)]
ROWS = [(0, 100), (100, 60)]
TEST = "MainDialogTest.FilesOfTheImageMagickCheckDroppedAreCutInTheDropsOrder"
# The batch's closing box, for the text file; the test writes its line breaks as \\n.
BOX = "エラー 1個のファイルを分割しませんでした\\n\\n分割できる画像ではないファイル:\\n  notes.jpg"


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tests", required=True, help="ui_tests.exe")
    args = parser.parse_args()
    failures = []
    work = tempfile.mkdtemp(prefix="tolvek-dropped-")
    try:
        images = os.path.join(work, "images")
        os.mkdir(images)
        # (file name, ImageMagick's format written, ImageMagick's name for the tiles' format)
        sources = [("first photo.jpg", "JPEG", "JPEG"), ("notes.jpg", None, None), ("second.png", "PNG24", "PNG")]
        paths = []
        for index, (name, written, _) in enumerate(sources):
            path = os.path.join(images, name)
            if written is None:
                with open(path, "w") as f:
                    f.write("not a picture\n")
            else:
                options = ["-sampling-factor", "2x2", "-quality", "92"] if written == "JPEG" else []
                run(["convert", "-size", "%dx%d" % (WIDTH, HEIGHT), "-seed", str(index + 5), "plasma:fractal",
                     *options, "%s:%s" % (written, path)])
            paths.append(path)

        environment = dict(os.environ)
        environment["TOLVEK_DROPPED_FILES"] = "|".join(wine_paths.windows_paths(paths))
        try:
            result = subprocess.run(["wine", args.tests, "--gtest_brief=1", "--gtest_filter=" + TEST],
                                    env=environment, capture_output=True, timeout=300)
        except subprocess.TimeoutExpired:
            print("FAIL the window's test did not end within 300 s")
            return 1
        output = result.stdout.decode("cp932", errors="replace")
        if result.returncode != 0 or "[  SKIPPED ]" in output:
            failures.append("the window's test failed:\n" + output)
        cut = [line[4:].strip() for line in output.splitlines() if line.startswith("cut ")]
        wanted = [p for p, (_, written, _) in zip(wine_paths.windows_paths(paths), sources) if written]
        if cut != wanted:
            failures.append("cut in the order %s, not %s" % (cut, wanted))
        boxes = [line[4:].strip() for line in output.splitlines() if line.startswith("box ")]
        if boxes != [BOX]:
            failures.append("the boxes shown were %s, not the one closing box %s" % (boxes, BOX))

        expected = {name for name, _, _ in sources}
        for name, written, magick in sources:
            if written is None:
                continue
            base, extension = os.path.splitext(name)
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
                        failures.append("%s is %s, not %s %d %d" % (tile_name, kind, magick, width, height))
                        continue
                    part = os.path.join(work, "part.png")
                    run(["convert", source, "-crop", "%dx%d+%d+%d" % (width, height, left, top), "+repage",
                         "PNG24:" + part])
                    metric = "PSNR" if magick == "JPEG" else "AE"
                    compared = subprocess.run(["compare", "-metric", metric, "%s:%s" % (magick, plain), part, "null:"],
                                              capture_output=True, text=True)
                    value = compared.stderr.split()[0] if compared.stderr.split() else "?"
                    if magick == "JPEG":
                        if value != "inf" and not (value.replace(".", "", 1).isdigit() and float(value) >= 30):
                            failures.append("%s differs from its part of the image (PSNR %s dB)" % (tile_name, value))
                    elif value != "0":
                        failures.append("%s differs from its part of the image in %s pixels" % (tile_name, value))
        present = set(os.listdir(images))
        if present != expected:
            failures.append("beside the images, more: %s; missing: %s" % (
                sorted(present - expected), sorted(expected - present)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL", failure)
    print("3 files dropped on the window, %d tiles checked, %d failures" % (2 * len(ROWS) * len(COLUMNS), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""BMP tiles written from pixels of every layout (the unit test BitmapWriter leaves them in a
folder), read back by Pillow and ImageMagick: the pixels exactly, alpha exactly where the
pixels had it and nowhere else, the colour profile byte for byte.

  check_writer.py --tests TOLVEK_TESTS [--wine]"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tests", required=True)
    parser.add_argument("--wine", action="store_true")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tolvek-bmp-writer-")
    try:
        out = work
        runner = [args.tests]
        if args.wine:
            import wine_paths
            out = wine_paths.windows_path(work)
            runner = ["wine", args.tests]
        env = dict(os.environ, TOLVEK_BMP_WRITER_OUT=out)
        subprocess.run(runner + ["--gtest_brief=1", "--gtest_filter=BitmapWriter.EveryLayout*"], check=True, env=env)
        failures = check(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


def check(work):
    failures = []
    tiles = sorted(name[:-4] for name in os.listdir(work) if name.endswith(".bmp"))
    if not tiles:
        return ["the unit test left no tile"]
    for name in tiles:
        base = os.path.join(work, name)
        layout = "rgba" if os.path.exists(base + ".rgba") else "rgb"
        with open(base + "." + layout, "rb") as f:
            shown = f.read()
        with Image.open(base + ".bmp") as im:
            im.load()
            if im.mode != layout.upper():
                failures.append("%s: Pillow reads %s, not %s" % (name, im.mode, layout.upper()))
            elif im.tobytes() != shown:
                failures.append("%s: Pillow's pixels differ" % name)
        magick = subprocess.run(["convert", base + ".bmp", "-depth", "8", layout + ":-"], check=True,
                                capture_output=True).stdout
        if magick != shown:
            failures.append("%s: ImageMagick's pixels differ" % name)
        verbose = subprocess.run(["identify", "-verbose", base + ".bmp"], check=True, capture_output=True,
                                 text=True).stdout
        kind = next((line.split(":", 1)[1].strip() for line in verbose.splitlines()
                     if line.strip().startswith("Type:")), "")
        # ImageMagick names the type by what the pixels hold (a grey picture is Grayscale).
        if (layout == "rgba") != kind.endswith("Alpha"):
            failures.append("%s: ImageMagick's type is %s" % (name, kind))
        if os.path.exists(base + ".icc"):
            with open(base + ".icc", "rb") as f:
                profile = f.read()
            if "Profile-icc: %d bytes" % len(profile) not in verbose:
                failures.append("%s: ImageMagick names no profile of %d bytes" % (name, len(profile)))
            subprocess.run(["convert", base + ".bmp", base + ".out.icc"], check=True)
            with open(base + ".out.icc", "rb") as f:
                if f.read() != profile:
                    failures.append("%s: ImageMagick's profile differs" % name)
        elif "Profile-icc" in verbose:
            failures.append("%s: ImageMagick finds a profile" % name)
    print("%d tiles read back by Pillow and ImageMagick, %d failures" % (len(tiles), len(failures)))
    return failures


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Cuts bitmaps written by ImageMagick and has ImageMagick read every tile back.

Each tile's pixels must equal the same region of the source exactly, its name must follow the
grid, and it must keep the source's header kind. The grid is worked out here, apart from the
program, from the image size and the request.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# (name, ImageMagick arguments after the size, output format)
NOISE = ["xc:", "+noise", "Random", "-depth", "8"]
ALPHA = ["xc:", "+noise", "Random", "(", "-size", "{size}", "-seed", "9", "xc:", "+noise", "Random",
         "-colorspace", "gray", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-depth", "8",
         "-type", "TrueColorAlpha"]
SOURCES = [
    ("plain24", 37, 23, NOISE + ["-type", "TrueColor"], "BMP3"),
    ("plain24wide", 250, 80, NOISE + ["-type", "TrueColor"], "BMP3"),
    ("v5rgb24", 41, 19, NOISE + ["-type", "TrueColor"], "BMP"),
    ("v5alpha32", 29, 17, ALPHA, "BMP"),
    ("v5alpha32b", 64, 48, ALPHA, "BMP"),
]
REFUSED = [("core24", 37, 23, NOISE + ["-type", "TrueColor"], "BMP2")]
REQUESTS = [("size", 16, 7), ("size", 100, 30), ("size", 10, 1000), ("blocks", 3, 2), ("blocks", 5, 1)]


def split(extent, mode, requested):
    """Lengths of the pieces of one direction, or None when no grid results."""
    if requested < 1:
        return None
    if mode == "size":
        if requested > extent:
            return [extent]
        pieces = [requested] * (extent // requested)
        if extent % requested:
            pieces.append(extent % requested)
        return pieces
    if requested > extent:
        return None
    regular = extent // requested
    return [regular] * (requested - 1) + [regular + extent % requested]


def bracket(count, number):
    digits = 2
    for limit, width in ((100, 3), (1000, 4), (10000, 5), (100000, 6)):
        if count >= limit:
            digits = width
    if count >= 1000000:
        digits = 2
    return "[%0*d]" % (digits, number)


def tile_name(base, columns, rows, column, row):
    name = base
    if len(rows) > 1:
        name += bracket(len(rows), row + 1)
    if len(columns) > 1:
        name += bracket(len(columns), column + 1)
    return name + ".bmp"


def rgba(paths, workdir):
    """Each image's pixels as ImageMagick reads them, top row first, 4 bytes a pixel."""
    # ImageMagick reads "name[01]" as a frame selection: hand it plain names.
    plain = []
    for index, path in enumerate(paths):
        plain.append(os.path.join(workdir, "in-%d.bmp" % index))
        shutil.copyfile(path, plain[-1])
    out = os.path.join(workdir, "raw-%d.rgba")
    subprocess.run(["convert", *plain, "+adjoin", "rgba:" + out], check=True)
    for path in plain:
        os.remove(path)
    frames = []
    for index in range(len(paths)):
        with open(out % index, "rb") as f:
            frames.append(f.read())
        os.remove(out % index)
    return frames


def header_size(path):
    with open(path, "rb") as f:
        return struct.unpack_from("<I", f.read(18), 14)[0]


def for_cutter(path, wine):
    return "Z:" + path.replace("/", "\\") if wine else path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cutter", required=True)
    parser.add_argument("--wine", action="store_true")
    args = parser.parse_args()

    workdir = tempfile.mkdtemp(prefix="tolvek-im-")
    failures = []
    checked = 0
    try:
        jobs = []
        for name, width, height, make, form in SOURCES + REFUSED:
            source = os.path.join(workdir, name + ".bmp")
            command = ["convert", "-size", "%dx%d" % (width, height), "-seed", "3"]
            command += [a.replace("{size}", "%dx%d" % (width, height)) for a in make]
            subprocess.run(command + ["%s:%s" % (form, source)], check=True)
            for mode, first, second in REQUESTS:
                folder = os.path.join(workdir, "%s-%s-%d-%d" % (name, mode, first, second))
                os.mkdir(folder)
                jobs.append((name, width, height, source, mode, first, second, folder))

        job_file = os.path.join(workdir, "jobs.txt")
        with open(job_file, "w") as f:
            for _, _, _, source, mode, first, second, folder in jobs:
                f.write("%s\t%d\t%d\t%s\t%s\n" % (mode, first, second, for_cutter(source, args.wine),
                                                  for_cutter(folder, args.wine)))
        runner = ["wine", args.cutter] if args.wine else [args.cutter]
        result = subprocess.run(runner + [for_cutter(job_file, args.wine)], check=True, capture_output=True,
                                text=True)
        answers = [line.strip() for line in result.stdout.splitlines() if line.strip()]
        if len(answers) != len(jobs):
            print("cutter answered %d jobs of %d: %r" % (len(answers), len(jobs), result.stdout))
            return 1

        for job, answer in zip(jobs, answers):
            name, width, height, source, mode, first, second, folder = job
            label = "%s %s %dx%d" % (name, mode, first, second)
            if name in [r[0] for r in REFUSED]:
                if answer != "refused" or os.listdir(folder):
                    failures.append("%s: expected a refusal, got %s" % (label, answer))
                continue
            columns, rows = split(width, mode, first), split(height, mode, second)
            if columns is None or rows is None or len(columns) * len(rows) < 2:
                if answer != "noplan":
                    failures.append("%s: expected no plan, got %s" % (label, answer))
                continue
            expected = {}
            for r in range(len(rows)):
                for c in range(len(columns)):
                    expected[tile_name(name, columns, rows, c, r)] = (sum(columns[:c]), sum(rows[:r]),
                                                                      columns[c], rows[r])
            if answer != "cut %d" % len(expected) or sorted(os.listdir(folder)) != sorted(expected):
                failures.append("%s: %s, files %s" % (label, answer, sorted(os.listdir(folder))[:5]))
                continue
            names = sorted(expected)
            frames = rgba([source] + [os.path.join(folder, n) for n in names], workdir)
            whole = frames[0]
            for tile_file, pixels in zip(names, frames[1:]):
                x, y, w, h = expected[tile_file]
                region = b"".join(whole[((y + i) * width + x) * 4:((y + i) * width + x + w) * 4] for i in range(h))
                checked += 1
                if pixels != region:
                    failures.append("%s: %s differs from the source region" % (label, tile_file))
                if header_size(os.path.join(folder, tile_file)) != header_size(source):
                    failures.append("%s: %s changed the header kind" % (label, tile_file))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    for failure in failures:
        print(failure)
    print("%d tiles compared with ImageMagick" % checked)
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""PNG sources of every colour type, depth, transparency and interlacing (written by ImageMagick
and Pillow, the table of tests/formats/png/make_reader_fixtures.py) read through the PNG reader
and written as PNG tiles from its bands (tests/tools/pixel_tiles), in whole bands and in slices
of one tile column. Every tile is read back by Pillow and ImageMagick: a PNG of the source's layout
(grey, RGB or RGBA; 8 or 16 bits a sample), not interlaced, its pixels the source's region as
they decode the source, the source's colour profile as its iCCP chunk where it has one.
"""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "formats", "png"))
from tile_checks import for_cutter, tell, work_folder  # noqa: E402
from check_png_tiles import chunks  # noqa: E402
import make_reader_fixtures as fixtures  # noqa: E402

# (tile width, tile height, band budget: 0 for the run's own, 1 for a slice a tile column)
REQUESTS = [(4, 3, 0), (5, 4, 1)]
KINDS = {fixtures.GREY8: (8, 0), fixtures.RGB8: (8, 2), fixtures.RGBA8: (8, 6),
         fixtures.GREY16: (16, 0), fixtures.RGB16: (16, 2), fixtures.RGBA16: (16, 6)}


def split(extent, size):
    """The tiles' edges along one side: (start, length) each; the last one takes what is left."""
    edges, at = [], 0
    while at < extent:
        edges.append((at, min(size, extent - at)))
        at += size
    return edges


def icc_of(path):
    from PIL import Image
    with Image.open(path) as image:
        return image.info.get("icc_profile")


def main():
    parser = __import__("argparse").ArgumentParser()
    parser.add_argument("--tiler", required=True, help="tests/tools/pixel_tiles")
    parser.add_argument("--wine", action="store_true")
    args = parser.parse_args()
    failures = []
    checked = 0
    with work_folder("png-pixel-tiles-") as (workdir, icc):
        jobs = []
        for fixture in fixtures.FIXTURES:
            name, width, height, how, layout, key = fixture
            path = fixtures.make_fixture(workdir, fixture, icc)
            for tile_width, tile_height, budget in REQUESTS:
                folder = os.path.join(workdir, "%s-%dx%d-%d" % (name, tile_width, tile_height, budget))
                os.mkdir(folder)
                jobs.append((fixture, path, folder, tile_width, tile_height, budget))
        job_file = os.path.join(workdir, "jobs.txt")
        named = for_cutter([p for job in jobs for p in (job[1], job[2])] + [job_file], args.wine)
        with open(job_file, "w") as f:
            for index, (_, _, _, tile_width, tile_height, budget) in enumerate(jobs):
                f.write("PNG\t%d\t%d\t%d\t%s\t%s\n" % (tile_width, tile_height, budget, named[2 * index],
                                                       named[2 * index + 1]))
        runner = ["wine", args.tiler] if args.wine else [args.tiler]
        result = subprocess.run(runner + [named[-1]], check=True, capture_output=True, text=True)
        answers = [line.strip() for line in result.stdout.splitlines() if line.strip()]
        if len(answers) != len(jobs):
            print("the tiler answered %d jobs of %d: %r" % (len(answers), len(jobs), result.stdout))
            return 1
        for answer, (fixture, path, folder, tile_width, tile_height, budget) in zip(answers, jobs):
            name, width, height, how, layout, key = fixture
            label = "%s %dx%d budget %d" % (name, tile_width, tile_height, budget)
            columns, rows = split(width, tile_width), split(height, tile_height)
            if not answer.startswith("layout %d " % layout) or not answer.endswith(" tiles %d" % (len(columns) * len(rows))):
                failures.append("%s: answered %r" % (label, answer))
                continue
            whole = fixtures.decoded(path, width, height, layout, key)
            profile = icc_of(path)
            present = sorted(os.listdir(folder))
            wanted = sorted("%d-%d.png" % (c, r) for c in range(len(columns)) for r in range(len(rows)))
            if present != wanted:
                failures.append("%s: tiles %r" % (label, present))
                continue
            for r, (top, tile_h) in enumerate(rows):
                for c, (left, tile_w) in enumerate(columns):
                    tile = os.path.join(folder, "%d-%d.png" % (c, r))
                    where = "%s tile %d-%d" % (label, c, r)
                    ihdr = chunks(tile)[0][1]
                    tw, th, depth, color_type, _, _, interlace = struct.unpack(">IIBBBBB", ihdr)
                    if (tw, th) != (tile_w, tile_h) or (depth, color_type) != KINDS[layout] or interlace != 0:
                        failures.append("%s: header %r" % (where, (tw, th, depth, color_type, interlace)))
                        continue
                    expected = [whole[(top + y) * width + left + x] for y in range(tile_h) for x in range(tile_w)]
                    if fixtures.decoded(tile, tile_w, tile_h, layout) != expected:
                        failures.append("%s: pixels differ from the source's" % where)
                    if icc_of(tile) != profile:
                        failures.append("%s: profile %s, the source's %s" % (
                            where, "none" if icc_of(tile) is None else "other", "none" if profile is None else "one"))
                    checked += 1
    tell(failures)
    print("%d tiles checked, %d failures" % (checked, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

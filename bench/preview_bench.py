#!/usr/bin/env python3
"""The preview workloads: the time from the start of a load to the preview complete, as the
window makes it (LoadSourceImage, then a preview job to its end: bench/preview_bench.cpp), for a
6000 × 4000 JPEG (cjpeg quality 90, 4:2:0), an 8000 × 6000 PNG and an 8000 × 6000 24-bit BMP of
the benchmark's photo-like picture, reduced to fit 480 × 360: natively (build/bench, Release) and
under Wine (the Windows build's bench_preview.exe), the repetitions interleaved, medians. The
first rows' time tells how soon the pane starts to fill (a PNG's rows come from the top).

    bench/run.sh --preview [--smoke] [--reps N]

A full run writes docs/bench-preview.md; the smoke makes 1000 × 800 sources, runs each once
natively and fails when a preview does not end done.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import bench as base  # noqa: E402
from wine_paths import windows_paths  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
FIT = (480, 360)
TARGETS = {"jpeg": (0.1, 0.3), "png": (1.5, None), "bmp": (None, None)}  # seconds: native, Wine


class Magick:
    """What base.make_photo asks of a bench: ImageMagick's environment, with room for big pictures."""

    def __init__(self, work):
        self.work = work
        config = os.path.join(work, "magick")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "policy.xml"), "w") as f:
            f.write('<policymap><policy domain="resource" name="memory" value="4GiB"/>'
                    '<policy domain="resource" name="map" value="8GiB"/>'
                    '<policy domain="resource" name="area" value="1GP"/>'
                    '<policy domain="resource" name="disk" value="16GiB"/>'
                    '<policy domain="resource" name="width" value="100KP"/>'
                    '<policy domain="resource" name="height" value="100KP"/></policymap>')
        self.config = config

    def magick_env(self):
        return dict(os.environ, MAGICK_CONFIGURE_PATH=self.config, MAGICK_TEMPORARY_PATH=self.work)


def make_sources(work, small):
    magick = Magick(work)
    jw, jh = (1000, 800) if small else (6000, 4000)
    pw, ph = (1000, 800) if small else (8000, 6000)
    sources = []
    png = os.path.join(work, "photo.png")
    base.make_photo(magick, png, pw, ph)
    sources.append(("png", "PNG %d × %d" % (pw, ph), png))
    bmp = os.path.join(work, "photo.bmp")
    subprocess.run(["convert", png, "BMP3:" + bmp], check=True, env=magick.magick_env())
    sources.append(("bmp", "BMP %d × %d, 24-bit" % (pw, ph), bmp))
    photo = os.path.join(work, "for-jpeg.png")
    base.make_photo(magick, photo, jw, jh)
    ppm = os.path.join(work, "photo.ppm")
    subprocess.run(["convert", photo, "-depth", "8", "PPM:" + ppm], check=True, env=magick.magick_env())
    jpeg = os.path.join(work, "photo.jpg")
    with open(jpeg, "wb") as out:
        subprocess.run(["cjpeg", "-quality", "90", "-sample", "2x2", ppm], check=True, stdout=out)
    os.remove(ppm)
    os.remove(photo)
    sources.insert(0, ("jpeg", "JPEG %d × %d, 4:2:0" % (jw, jh), jpeg))
    return sources


def run(command):
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 6 or fields[0] != "first_rows_ms":
            raise RuntimeError("bench_preview answered %r" % out)
        rows.append((float(fields[1]) / 1000, float(fields[3]) / 1000, int(fields[5]), fields[7]))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--reps", type=int, default=5)
    args = parser.parse_args()
    native = os.path.join(args.build, "bench", "bench_preview")
    windows = os.path.join(args.windows_build, "bench", "bench_preview.exe")
    started = os.getloadavg()
    work = tempfile.mkdtemp(prefix="tolvek-preview-bench-", dir=os.environ.get("TOLVEK_BENCH_DIR", "/tmp"))
    results = {}
    try:
        sources = make_sources(work, args.smoke)
        reps = 1 if args.smoke else args.reps
        tools = [("native", lambda path: [native, path])]
        if not args.smoke:
            tools.append(("Wine", lambda path: ["wine", windows] + windows_paths([path])))
        for rep in range(reps):
            for kind, _, path in sources:
                for tool, command in tools:
                    # Each repetition is one process: the load and the job as a window's first.
                    for first, end, result, size in run(command(path) + [str(FIT[0]), str(FIT[1]), "1"]):
                        if result != 1:
                            print("FAIL %s %s: the preview ended %d" % (tool, kind, result))
                            return 1
                        results.setdefault((kind, tool), []).append((first, end, size))
        ended = os.getloadavg()
        lines = []
        for kind, label, path in sources:
            for tool, _ in tools:
                measured = results[(kind, tool)]
                first = statistics.median(m[0] for m in measured)
                end = statistics.median(m[1] for m in measured)
                target = TARGETS[kind][0 if tool == "native" else 1]
                verdict = "—" if target is None else ("within %.1f s" % target if end <= target else
                                                      "OVER %.1f s" % target)
                lines.append("| %s | %s | %s | %.3f | %.3f | %s |" % (label, tool, measured[0][2], first, end, verdict))
                print(lines[-1])
        if args.smoke:
            print("preview bench smoke: every preview ended done")
            return 0
        text = ["## Preview of a load", "",
                "Made by `bench/run.sh --preview` (%d interleaved repetitions, medians; nproc %d, load average "
                "%.2f, %.2f, %.2f at the start and %.2f, %.2f, %.2f at the end). Each repetition is one process "
                "(bench/preview_bench.cpp): `LoadSourceImage`, then a preview job reduced to fit %d × %d, from the "
                "start of the load to the job's end; first rows: when the first rows of the picture were told. "
                "The sources are the benchmark's photo-like picture (bench/bench.py)." % (
                    reps, os.cpu_count(), *started, *ended, FIT[0], FIT[1]), "",
                "| source | tool | picture | first rows s | complete s | target |", "|---|---|---|---:|---:|---|"]
        text += lines
        text += ["",
                 "Targets: the JPEG's preview complete within 0.1 s natively and 0.3 s under Wine, the PNG's within "
                 "1.5 s natively. Under Wine the time is the program's own, from the start of its load: Wine's "
                 "start of the process (about 0.25 s) comes before it, as before any window. The JPEG is decoded at "
                 "the smallest DCT scaling whose output is twice the picture each way (2/8 here: 1500 × 1000) and "
                 "averaged down; the PNG's rows are all decoded (a PNG can only be read from its top) and told as "
                 "each picture row is complete, so that the pane fills from the top within the first rows' time; "
                 "the BMP's rows are read a megabyte at a time from the top of the picture. A picture never takes "
                 "more than 16 MiB besides itself (tests/formats/preview_memory_test.cpp watches every "
                 "allocation)."]
        with open(os.path.join(ROOT, "docs", "bench-preview.md"), "w") as f:
            f.write("\n".join(text) + "\n")
        print("wrote docs/bench-preview.md")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

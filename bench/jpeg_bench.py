#!/usr/bin/env python3
"""The JPEG workloads: tolvek cutting a JPEG into JPEG tiles, natively (the real split worker,
bench/native_driver.cpp, which loads and cuts any format through the generic run) and under Wine
(tolvek.exe in batch mode), against ImageMagick's `convert SRC.jpg -crop WxH +repage tile_%d.jpg`
and libvips's `vips dzsave SRC.jpg OUT --depth one --tile-size W --overlap 0 --suffix .jpg[Q=90]`
on the same file in the same run.

The source is the benchmark's photo-like picture (bench/png_bench.py) written by cjpeg at
quality 90 with 4:2:0 sampling. 256 × 256 tiles lie on its iMCU grid, so tolvek's are lossless
(the source's own coefficients: its tile bytes are nearly the source's); 250 × 250 tiles mostly
do not, and are re-encoded. Each tool runs in turn on each workload, the repetitions
interleaved. Measured: wall time, CPU time and peak resident memory (bench_measure), the tile
count and the bytes of all tiles. The native and the Wine tiles must be the same files byte for
byte, and the last tile and a few others of every tool must decode (djpeg) to the tile's size.

    bench/run.sh --jpeg [--smoke] [--reps N] [--only jpeg-256,jpeg-250] [--tools native,libvips]

Only a full run (every workload, every tool, the default repetitions) writes docs/bench-jpeg.md;
any other but the smoke writes build/bench/partial/bench-jpeg.md. A build that does not cut JPEG
refuses the source: the run then says so and exits non-zero, with the other tools measured.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench as base  # noqa: E402
import png_bench  # noqa: E402

WORKLOADS = [
    dict(name="jpeg-small", width=1000, height=800, mode="size", a=100, b=100, caps={}),
    dict(name="jpeg-256", width=6000, height=4000, mode="size", a=256, b=256, caps={}),
    dict(name="jpeg-250", width=6000, height=4000, mode="size", a=250, b=250, caps={}),
]
TOOLS = ["native", "wine", "imagemagick", "libvips"]
TOLVEK = ["native", "wine"]
NAMES = {"native": "tolvek native", "wine": "tolvek.exe under Wine", "imagemagick": "ImageMagick",
         "libvips": "libvips"}
IDLE = dict(name="jpeg-idle", width=64, height=64, mode="size", a=32, b=32, caps={})
QUALITY = 90


def make_source(path, width, height):
    """The photo-like picture as a JPEG at quality 90, 4:2:0, written by cjpeg from a PPM."""
    png_bench.BENCH = BENCH
    png = path + ".png"
    png_bench.make_photo(png, width, height)
    ppm = path + ".ppm"
    env = dict(os.environ, MAGICK_CONFIGURE_PATH=BENCH.magick_config, MAGICK_TEMPORARY_PATH=BENCH.work)
    subprocess.run(["convert", png, "-depth", "8", "PPM:" + ppm], check=True, env=env)
    os.remove(png)
    with open(path, "wb") as out:
        subprocess.run(["cjpeg", "-quality", str(QUALITY), "-sample", "2x2", ppm], check=True, stdout=out)
    os.remove(ppm)


def grid_of(w):
    return -(-w["width"] // w["a"]), -(-w["height"] // w["b"])


def tile_names(w):
    columns, rows = grid_of(w)
    digits = lambda count: 2 if count < 100 or count >= 1000000 else len(str(count))  # noqa: E731
    return ["source[%0*d][%0*d].jpg" % (digits(rows), r + 1, digits(columns), c + 1)
            for r in range(rows) for c in range(columns)]


def tile_folder(tool, out):
    return os.path.join(out, "tiles_files", "0") if tool == "libvips" else out


def tile_name(tool, w, r, c):
    if tool == "libvips":
        return f"{c}_{r}.jpg"
    if tool == "imagemagick":
        return f"tile_{r * grid_of(w)[0] + c}.jpg"
    return tile_names(w)[r * grid_of(w)[0] + c]


def decode_check(tool, folder, w):
    """The last tile and a few others: each decodes without a warning to the tile's size."""
    columns, rows = grid_of(w)
    count = columns * rows
    problems = []
    for index in sorted(set(random.Random(5).sample(range(count), min(3, count)) + [count - 1])):
        r, c = divmod(index, columns)
        path = os.path.join(folder, tile_name(tool, w, r, c))
        if not os.path.exists(path):
            problems.append("missing " + os.path.basename(path))
            continue
        with open(path, "rb") as f:
            result = subprocess.run(["djpeg", "-pnm"], stdin=f, capture_output=True)
        width, height = min(w["a"], w["width"] - c * w["a"]), min(w["b"], w["height"] - r * w["b"])
        header = re.match(rb"P[56]\s+(\d+)\s+(\d+)", result.stdout)
        if result.returncode != 0 or result.stderr.strip() or not header or \
                (int(header.group(1)), int(header.group(2))) != (width, height):
            problems.append(f"{os.path.basename(path)} does not decode to {width} × {height}: "
                            f"{result.stderr.decode(errors='replace').strip()[:200]}")
    return problems


def run_tool(tool, w, source, out):
    env = dict(os.environ, MAGICK_CONFIGURE_PATH=BENCH.magick_config, MAGICK_TEMPORARY_PATH=BENCH.work)
    if tool == "imagemagick":
        return BENCH.measure([BENCH.convert, source, "-crop", f"{w['a']}x{w['b']}", "+repage", "tile_%d.jpg"],
                             cwd=out, env=env, timeout=base.IMAGEMAGICK_TIMEOUT * 4)
    if tool == "libvips":
        return BENCH.measure(["vips", "dzsave", source, os.path.join(out, "tiles"), "--depth", "one",
                              "--tile-size", str(w["a"]), "--overlap", "0", "--suffix", f".jpg[Q={QUALITY}]"],
                             cwd=out, env=dict(os.environ, TMPDIR=BENCH.work), timeout=base.IMAGEMAGICK_TIMEOUT * 4)
    return BENCH.run_tool(tool, w, source, out)


def tolvek_cuts_jpeg(work):
    """Whether the native build cuts a small JPEG at all: a build without the JPEG format refuses
    it (and tolvek.exe would stop at its error box under Wine)."""
    folder = os.path.join(work, "probe")
    os.makedirs(folder)
    source = os.path.join(folder, "probe.jpg")
    subprocess.run(["convert", "-size", "64x64", "gradient:", "-quality", "90", source], check=True)
    out = os.path.join(folder, "tiles")
    os.makedirs(out)
    result = subprocess.run([os.path.join(BENCH.bin, "bench_native_driver"), source, out, "size", "32", "32"],
                            capture_output=True, text=True)
    shutil.rmtree(folder, ignore_errors=True)
    return result.returncode == 0, result.stderr.strip()


def report(args, tools, results, minutes, load_before, load_after, full, source_bytes, notes):
    lines = []
    if not full:
        given, skip = [], False
        for argument in sys.argv[1:]:
            if not skip and argument not in ("--build", "--windows-build"):
                given.append(argument)
            skip = not skip and argument in ("--build", "--windows-build")
        lines += [f"A partial run (`bench/run.sh --jpeg {' '.join(given)}`); only a full run writes "
                  "docs/bench-jpeg.md.", ""]
    lines += [f"JPEG workloads, made by `bench/run.sh --jpeg` ({minutes:.1f} minutes, "
              f"{'one repetition' if args.reps == 1 else f'{args.reps} interleaved repetitions, medians'}; "
              f"nproc {BENCH.cores}, load average {load_before} at the start and {load_after} at the end; "
              f"ImageMagick {png_bench.version_of([BENCH.convert, '-version'])[2]}, "
              f"{png_bench.version_of(['vips', '--version'])[0]}). The source: the photo-like picture, cjpeg "
              f"quality {QUALITY}, 4:2:0. The idle figure is the same tool cutting a 64 × 64 JPEG. Tile bytes ÷ "
              "source: all tiles' bytes against the source file's (near 1 for lossless tiles).", "",
              "| workload | tool | wall s | CPU s | peak MiB | tiles | tile MiB | tile bytes ÷ source "
              "| wall ÷ ImageMagick | wall ÷ libvips | peak ÷ ImageMagick | peak ÷ libvips |",
              "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for w in [IDLE] + WORKLOADS:
        summary = {}
        for tool in tools:
            runs = results.get((w["name"], tool))
            if runs:
                summary[tool] = dict(wall=base.median([r["wall"] for r in runs]),
                                     cpu=base.median([r["cpu"] for r in runs]),
                                     rss=max(r["rss_kib"] for r in runs) / 1024,
                                     bytes=runs[0]["bytes"], tiles=runs[0]["tiles"], reps=len(runs))

        def against(row, other, key):
            return row[key] / summary[other][key] if other in summary else None

        for tool, row in summary.items():
            share = row["bytes"] / source_bytes[w["name"]] if source_bytes.get(w["name"]) else None
            lines.append(f"| {w['name']} ({w['width']} × {w['height']}, {w['a']} × {w['b']} tiles) | "
                         f"{NAMES[tool]} | {row['wall']:.2f} | {row['cpu']:.2f} | {row['rss']:.0f} | "
                         f"{row['tiles']:,} | {row['bytes'] / 2**20:.1f} | {base.fmt(share)} | "
                         f"{base.fmt(against(row, 'imagemagick', 'wall'))} | {base.fmt(against(row, 'libvips', 'wall'))} | "
                         f"{base.fmt(against(row, 'imagemagick', 'rss'))} | {base.fmt(against(row, 'libvips', 'rss'))} |")
            if row["reps"] < args.reps and w is not IDLE:
                notes.append(f"On {w['name']} {NAMES[tool]} ran {row['reps']} time(s) only.")
    lines += ["", "ImageMagick: `convert SRC.jpg -crop WxH +repage tile_%d.jpg` (it re-encodes every tile, at the "
              "quality it reads off the source). libvips: `vips dzsave SRC.jpg OUT --depth one --tile-size W "
              f"--overlap 0 --suffix .jpg[Q={QUALITY}]` (every tile re-encoded, OUT_files/0/COLUMN_ROW.jpg, the "
              "edge tiles cut to the image; OUT.dzi and vips-properties.xml not counted), on as many threads as "
              "there are cores. dzsave cuts square tiles only."]
    lines += [""] + notes if notes else []
    return lines


def main():
    global BENCH
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--only", default=",".join(w["name"] for w in WORKLOADS))
    parser.add_argument("--tools", default=",".join(TOOLS))
    parser.add_argument("--work", default=os.environ.get("TOLVEK_BENCH_DIR"))
    parser.add_argument("--docs", help="where the table goes (default: docs/ after a full run, "
                                        "build/bench/partial/ after any other)")
    args = parser.parse_args()
    if args.smoke:
        args.reps, args.only = 1, "jpeg-small"
    only, tools = args.only.split(","), [t for t in TOOLS if t in args.tools.split(",")]
    full = not args.smoke and set(only) == {w["name"] for w in WORKLOADS} and set(tools) == set(TOOLS) \
        and args.reps == parser.get_default("reps")
    if args.docs is None:
        args.docs = os.path.join(base.ROOT, "docs") if full else os.path.join(args.build, "partial")
    BENCH = base.Bench(args)
    failures, notes, results, source_bytes = [], [], {}, {}
    started = time.monotonic()
    load_before = png_bench.uptime()
    try:
        if any(t in tools for t in TOLVEK):
            cuts, words = tolvek_cuts_jpeg(BENCH.work)
            if not cuts:
                failures.append(f"tolvek does not cut JPEG sources in this build (the native driver: {words!r}); "
                                "its runs are left out")
                notes.append("tolvek was not measured: this build refuses JPEG sources.")
                tools = [t for t in tools if t not in TOLVEK]
        for w in [IDLE] + [w for w in WORKLOADS if w["name"] in only]:
            folder_source = os.path.join(BENCH.work, w["name"])
            os.makedirs(folder_source)
            source = os.path.join(folder_source, "source.jpg")
            made = time.monotonic()
            make_source(source, w["width"], w["height"])
            source_bytes[w["name"]] = os.path.getsize(source)
            print(f"{w['name']}: source {source_bytes[w['name']] / 2**20:.1f} MiB made in "
                  f"{time.monotonic() - made:.0f} s", flush=True)
            reps = 1 if w is IDLE else args.reps
            for rep in range(reps):
                kept = {}
                for tool in tools:
                    if rep >= w["caps"].get(tool, reps) or (w is IDLE and tool not in TOLVEK):
                        continue
                    out = os.path.join(BENCH.work, f"{w['name']}-{tool}-{rep}")
                    os.makedirs(out)
                    if tool == "wine":
                        # Wine reads the whole folder for every new name: the names are there already.
                        for name in tile_names(w):
                            open(os.path.join(out, name), "wb").close()
                    try:
                        m = run_tool(tool, w, source, out)
                    except subprocess.TimeoutExpired:
                        print(f"  {tool}: stopped after its bound", flush=True)
                        shutil.rmtree(out, ignore_errors=True)
                        continue
                    except RuntimeError as error:
                        failures.append(f"{w['name']} {tool}: {error}")
                        shutil.rmtree(out, ignore_errors=True)
                        continue
                    tiles = tile_folder(tool, out)
                    m["bytes"] = png_bench.tile_bytes(tiles)
                    m["tiles"] = len(os.listdir(tiles))
                    results.setdefault((w["name"], tool), []).append(m)
                    print(f"  {tool} rep {rep}: {m['wall']:.2f} s wall, {m['cpu']:.2f} s CPU, "
                          f"{m['rss_kib'] / 1024:.0f} MiB peak, {m['tiles']} tiles, {m['bytes'] / 2**20:.1f} MiB",
                          flush=True)
                    if m["tiles"] != len(tile_names(w)):
                        failures.append(f"{w['name']} {tool}: {m['tiles']} tiles, expected {len(tile_names(w))}")
                    if rep == 0 and w is not IDLE:
                        failures += [f"{w['name']} {tool}: {p}" for p in decode_check(tool, tiles, w)]
                    if tool in TOLVEK:
                        kept[tool] = out
                    else:
                        shutil.rmtree(out, ignore_errors=True)
                if "native" in kept and "wine" in kept:
                    differing = BENCH.differences(kept["native"], kept["wine"])
                    if differing:
                        failures.append(f"{w['name']}: native and Wine tiles differ: {differing[:5]}")
                for out in kept.values():
                    shutil.rmtree(out, ignore_errors=True)
            os.remove(source)
    finally:
        shutil.rmtree(BENCH.work, ignore_errors=True)

    lines = report(args, tools, results, (time.monotonic() - started) / 60, load_before, png_bench.uptime(), full,
                   source_bytes, notes)
    print("\n" + "\n".join(lines))
    if not args.smoke and not (full and failures):
        os.makedirs(args.docs, exist_ok=True)
        path = os.path.join(args.docs, "bench-jpeg.md")
        with open(path, "w") as md:
            md.write("## JPEG sources\n\n" + "\n".join(lines) + "\n")
        print(f"\nwrote {path}")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

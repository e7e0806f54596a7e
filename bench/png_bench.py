#!/usr/bin/env python3
"""The PNG workloads: tolvek cutting a PNG into PNG tiles, natively (the real split worker) and
under Wine (tolvek.exe in batch mode), against ImageMagick's
`convert SRC.png -crop WxH +repage tile_%d.png` and libvips's
`vips dzsave SRC.png OUT --depth one --tile-size W --overlap 0 --suffix '.png[filter=all]'` on the
same file in the same run.

Each tool runs in turn on each workload, the repetitions interleaved. Measured: wall time, CPU
time and peak resident memory (bench_measure), and the bytes of all tiles written. The native
and the Wine tiles must be the same files byte for byte, and a sample of them (and of libvips's)
must hold the source's pixels (ImageMagick reads them back). The program's idle figure is the peak
of the same tool cutting a 64 × 64 PNG; a band is tile height × row bytes.

libvips's dzsave with its default layout (dz) and one level writes OUT_files/0/COLUMN_ROW.png, the
edge tiles cut to the image as tolvek's are, and beside them OUT.dzi and
OUT_files/vips-properties.xml: only the tiles are counted.

    bench/run.sh --png [--smoke] [--reps N] [--only png-mid,png-big] [--tools native,libvips]

Only a full run (every workload, every tool, the default repetitions) writes its table to
docs/bench-png.md; any other but the smoke writes it to build/bench/partial/bench-png.md.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench as base  # noqa: E402

# name, width, height, tile size; ImageMagick only where it finishes within its bound.
WORKLOADS = [
    dict(name="png-small", width=1000, height=800, mode="size", a=100, b=100, caps={}),
    dict(name="png-mid", width=8000, height=6000, mode="size", a=256, b=256, caps={}),
    dict(name="png-big", width=20000, height=20000, mode="size", a=256, b=256, caps={"imagemagick": 1, "wine": 1}),
]
TOOLS = ["native", "wine", "imagemagick", "libvips"]
# The tools that are not tolvek; the idle workload runs only tolvek.
OTHERS = ["imagemagick", "libvips"]
NAMES = {"native": "tolvek native", "wine": "tolvek.exe under Wine", "imagemagick": "ImageMagick",
         "libvips": "libvips"}
IDLE = dict(name="png-idle", width=64, height=64, mode="size", a=32, b=32, caps={})


def make_photo(path, width, height):
    """An RGB image that compresses like a photograph: smooth gradients and shapes under fine noise,
    written a band at a time by ImageMagick (a whole 20000 × 20000 image in memory is avoided by
    letting ImageMagick stream from a raw file)."""
    import numpy as np
    raw = path + ".rgb"
    rng = np.random.default_rng(7)
    x = np.linspace(0, 6.0, width, dtype=np.float32)
    with open(raw, "wb") as out:
        step = 500
        for top in range(0, height, step):
            rows = min(step, height - top)
            y = np.linspace(top / height * 4.0, (top + rows) / height * 4.0, rows, endpoint=False,
                            dtype=np.float32)[:, None]
            r = 128 + 90 * np.sin(x[None, :] + y) + 20 * np.sin(7 * x[None, :] * y)
            g = 128 + 80 * np.cos(0.7 * x[None, :] - 1.3 * y)
            b = 128 + 70 * np.sin(2.1 * y + 0.3 * x[None, :]) * np.cos(0.5 * x[None, :])
            band = np.stack([r, g, b], axis=-1)
            band += rng.normal(0, 4, band.shape).astype(np.float32)
            out.write(np.clip(band, 0, 255).astype(np.uint8).tobytes())
    subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "rgb:" + raw, "-define",
                    "png:compression-level=6", "PNG24:" + path], check=True,
                   env=dict(os.environ, MAGICK_CONFIGURE_PATH=BENCH.magick_config, MAGICK_TEMPORARY_PATH=BENCH.work))
    os.remove(raw)


def tile_folder(tool, out):
    """Where a tool's tiles are: libvips writes its one level into OUT_files/0 beside OUT.dzi."""
    return os.path.join(out, "tiles_files", "0") if tool == "libvips" else out


def tile_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))


def grid_of(w):
    return -(-w["width"] // w["a"]), -(-w["height"] // w["b"])


def tile_names(w):
    columns, rows = grid_of(w)
    digits = lambda count: 2 if count < 100 or count >= 1000000 else len(str(count))  # noqa: E731
    return ["source[%0*d][%0*d].png" % (digits(rows), r + 1, digits(columns), c + 1)
            for r in range(rows) for c in range(columns)]


def tile_name(tool, w, r, c):
    """The name of the tile of row r and column c (from 0) that a tool writes."""
    if tool == "libvips":
        return f"{c}_{r}.png"
    return tile_names(w)[r * grid_of(w)[0] + c]


def pixel_check(tool, source, folder, w):
    """The last tile (an edge tile where the image is not a whole number of tiles) and a few
    others chosen at random, read back by ImageMagick against the source's region."""
    columns, rows = grid_of(w)
    count = columns * rows
    chosen = sorted(set(random.Random(5).sample(range(count), min(3, count)) + [count - 1]))
    env = dict(os.environ, MAGICK_CONFIGURE_PATH=BENCH.magick_config, MAGICK_TEMPORARY_PATH=BENCH.work)
    problems = []
    for index in chosen:
        r, c = divmod(index, columns)
        name = tile_name(tool, w, r, c)
        tile = os.path.join(folder, name)
        if not os.path.exists(tile):
            problems.append("missing " + name)
            continue
        plain = os.path.join(BENCH.work, "plain.png")  # ImageMagick reads "name[01]" as a frame
        shutil.copyfile(tile, plain)
        width = min(w["a"], w["width"] - c * w["a"])
        height = min(w["b"], w["height"] - r * w["b"])
        crop = subprocess.run(["convert", source, "-crop", f"{width}x{height}+{c * w['a']}+{r * w['b']}",
                               "+repage", "rgb:-"], check=True, capture_output=True, env=env).stdout
        got = subprocess.run(["convert", plain, "rgb:-"], check=True, capture_output=True, env=env).stdout
        if crop != got:
            problems.append("pixels of " + name)
    return problems


def libvips_command(w, source, out):
    if w["a"] != w["b"]:
        raise ValueError("dzsave cuts square tiles only")
    return ["vips", "dzsave", source, os.path.join(out, "tiles"), "--depth", "one", "--tile-size", str(w["a"]),
            "--overlap", "0", "--suffix", ".png[filter=all]"]


def run_tool(tool, w, source, out):
    if tool == "imagemagick":
        env = dict(os.environ, MAGICK_CONFIGURE_PATH=BENCH.magick_config, MAGICK_TEMPORARY_PATH=BENCH.work)
        return BENCH.measure([BENCH.convert, source, "-crop", f"{w['a']}x{w['b']}", "+repage", "tile_%d.png"],
                             cwd=out, env=env, timeout=base.IMAGEMAGICK_TIMEOUT * 4)
    if tool == "libvips":
        env = dict(os.environ, TMPDIR=BENCH.work)
        return BENCH.measure(libvips_command(w, source, out), cwd=out, env=env, timeout=base.IMAGEMAGICK_TIMEOUT * 4)
    return BENCH.run_tool(tool, w, source, out)


def version_of(command):
    try:
        return subprocess.run(command, capture_output=True, text=True).stdout.split()
    except OSError:
        return ["?"] * 3


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip().split("load average:")[-1].strip()


def report(args, tools, results, minutes, load_before, load_after, full):
    """The table and its notes, as Markdown lines."""
    lines = []
    if not full:
        given, skip = [], False
        for argument in sys.argv[1:]:  # without the build folders that bench/run.sh passes
            if not skip and argument not in ("--build", "--windows-build"):
                given.append(argument)
            skip = not skip and argument in ("--build", "--windows-build")
        lines += [f"A partial run (`bench/run.sh --png {' '.join(given)}`); only a full run writes "
                  "docs/bench-png.md.", ""]
    lines += [f"PNG workloads, made by `bench/run.sh --png` ({minutes:.1f} minutes, "
              f"{'one repetition' if args.reps == 1 else f'{args.reps} interleaved repetitions, medians'}; nproc {BENCH.cores}, load average {load_before} at the start and "
              f"{load_after} at the end; ImageMagick {version_of([BENCH.convert, '-version'])[2]}, "
              f"{version_of(['vips', '--version'])[0]}). "
              "The idle figure is the same tool cutting a 64 × 64 PNG. Wall and peak ratios are the row's "
              "tool against ImageMagick and against libvips on the same workload; tile bytes are relative to "
              "tolvek's.", "",
              "| workload | tool | wall s | CPU s | peak MiB | tiles | tile MiB | bytes ÷ tolvek "
              "| wall ÷ ImageMagick | wall ÷ libvips | peak ÷ ImageMagick | peak ÷ libvips |",
              "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    notes = []
    for w in [IDLE] + WORKLOADS:
        summary = {}
        for tool in tools:
            runs = results.get((w["name"], tool))
            if runs:
                summary[tool] = dict(wall=base.median([r["wall"] for r in runs]),
                                     cpu=base.median([r["cpu"] for r in runs]),
                                     rss=max(r["rss_kib"] for r in runs) / 1024,
                                     bytes=runs[0]["bytes"], tiles=runs[0]["tiles"], reps=len(runs))
        tolvek = summary.get("native") or summary.get("wine")

        def against(row, other, key):
            return row[key] / summary[other][key] if other in summary else None

        for tool, row in summary.items():
            lines.append(f"| {w['name']} ({w['width']} × {w['height']}, {w['a']} × {w['b']} tiles) | "
                         f"{NAMES[tool]} | {row['wall']:.2f} | {row['cpu']:.2f} | {row['rss']:.0f} | "
                         f"{row['tiles']:,} | {row['bytes'] / 2**20:.1f} | "
                         f"{base.fmt(row['bytes'] / tolvek['bytes'] if tolvek and tolvek['bytes'] else None)} | "
                         f"{base.fmt(against(row, 'imagemagick', 'wall'))} | {base.fmt(against(row, 'libvips', 'wall'))} | "
                         f"{base.fmt(against(row, 'imagemagick', 'rss'))} | {base.fmt(against(row, 'libvips', 'rss'))} |")
            if tolvek and row["tiles"] != tolvek["tiles"]:
                notes.append(f"On {w['name']} {NAMES[tool]} wrote {row['tiles']:,} tiles against tolvek's "
                             f"{tolvek['tiles']:,}.")
            if row["reps"] < args.reps and w is not IDLE:
                notes.append(f"On {w['name']} {NAMES[tool]} ran {row['reps']} time(s) only.")
    columns, rows = grid_of(WORKLOADS[1])
    lines += ["", "ImageMagick: `convert SRC.png -crop WxH +repage tile_%d.png`. libvips: `vips dzsave SRC.png OUT "
              "--depth one --tile-size W --overlap 0 --suffix '.png[filter=all]'` (zlib level 6, its default, and "
              "every row filter tried, as libspng's adaptive choice in tolvek), with the default layout (dz), "
              "which with one level writes OUT_files/0/COLUMN_ROW.png and cuts the edge tiles to the image as "
              "tolvek does (the google layout would pad them to whole tiles): the same tile count, "
              f"{columns} × {rows} = {columns * rows:,} on {WORKLOADS[1]['name']}; its OUT.dzi and "
              "OUT_files/vips-properties.xml are not counted. libvips runs on as many threads as there are "
              "cores (its default)."]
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
        args.reps, args.only = 1, "png-small"
    only, tools = args.only.split(","), [t for t in TOOLS if t in args.tools.split(",")]
    # As for the BMP benchmark: only a run of every workload with every tool and the default
    # repetitions stands for the benchmark in docs/; any other writes beside the build.
    full = not args.smoke and set(only) == {w["name"] for w in WORKLOADS} and set(tools) == set(TOOLS) \
        and args.reps == parser.get_default("reps")
    if args.docs is None:
        args.docs = os.path.join(base.ROOT, "docs") if full else os.path.join(args.build, "partial")
    BENCH = base.Bench(args)
    failures = []
    results = {}
    started = time.monotonic()
    load_before = uptime()
    try:
        workloads = [IDLE] + [w for w in WORKLOADS if w["name"] in only]
        for w in workloads:
            folder_source = os.path.join(BENCH.work, w["name"])
            os.makedirs(folder_source)
            source = os.path.join(folder_source, "source.png")
            made = time.monotonic()
            make_photo(source, w["width"], w["height"])
            print(f"{w['name']}: source {os.path.getsize(source) / 2**20:.1f} MiB made in "
                  f"{time.monotonic() - made:.0f} s", flush=True)
            reps = 1 if w is IDLE else args.reps
            for rep in range(reps):
                kept = {}
                for tool in tools:
                    cap = w["caps"].get(tool, reps)
                    if cap is None or rep >= cap or (w is IDLE and tool in OTHERS):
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
                    tiles = tile_folder(tool, out)
                    m["bytes"] = tile_bytes(tiles)
                    m["tiles"] = len(os.listdir(tiles))
                    results.setdefault((w["name"], tool), []).append(m)
                    print(f"  {tool} rep {rep}: {m['wall']:.2f} s wall, {m['cpu']:.2f} s CPU, "
                          f"{m['rss_kib'] / 1024:.0f} MiB peak, {m['tiles']} tiles, {m['bytes'] / 2**20:.1f} MiB",
                          flush=True)
                    if rep == 0 and w is not IDLE and tool != "imagemagick":
                        failures += [f"{w['name']} {tool}: {p}" for p in pixel_check(tool, source, tiles, w)]
                    if tool in ("native", "wine"):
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

    lines = report(args, tools, results, (time.monotonic() - started) / 60, load_before, uptime(), full)
    print("\n" + "\n".join(lines))
    # A full run with a failure leaves docs/ as it was.
    if not args.smoke and not (full and failures):
        os.makedirs(args.docs, exist_ok=True)
        path = os.path.join(args.docs, "bench-png.md")
        with open(path, "w") as md:
            md.write("## PNG sources\n\n" + "\n".join(lines) + "\n")
        print(f"\nwrote {path}")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

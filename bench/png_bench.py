#!/usr/bin/env python3
"""The PNG workloads: tolvek cutting a PNG into PNG tiles, natively (the real split worker) and
under Wine (tolvek.exe in batch mode), against ImageMagick's
`convert SRC.png -crop WxH +repage tile_%d.png` on the same file in the same run.

Each tool runs in turn on each workload, the repetitions interleaved. Measured: wall time, CPU
time and peak resident memory (bench_measure), and the bytes of all tiles written. The native
and the Wine tiles must be the same files byte for byte, and a sample of them must hold the
source's pixels (ImageMagick reads both back). The program's idle figure is the peak of the same
tool cutting a 64 × 64 PNG; a band is tile height × row bytes.

    bench/run.sh --png [--smoke] [--reps N] [--only png-mid,png-big]

A run that is not a smoke writes its table to docs/bench-png.md.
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
TOOLS = ["native", "wine", "imagemagick"]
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


def tile_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))


def tile_names(w):
    columns, rows = -(-w["width"] // w["a"]), -(-w["height"] // w["b"])
    digits = lambda count: 2 if count < 100 or count >= 1000000 else len(str(count))  # noqa: E731
    return ["source[%0*d][%0*d].png" % (digits(rows), r + 1, digits(columns), c + 1)
            for r in range(rows) for c in range(columns)]


def pixel_check(source, folder, w):
    """A few tiles, chosen at random, read back by ImageMagick against the source's region."""
    columns = -(-w["width"] // w["a"])
    names = tile_names(w)
    problems = []
    for index in random.Random(5).sample(range(len(names)), min(3, len(names))):
        r, c = divmod(index, columns)
        tile = os.path.join(folder, names[index])
        if not os.path.exists(tile):
            problems.append("missing " + names[index])
            continue
        plain = os.path.join(BENCH.work, "plain.png")  # ImageMagick reads "name[01]" as a frame
        shutil.copyfile(tile, plain)
        width = min(w["a"], w["width"] - c * w["a"])
        height = min(w["b"], w["height"] - r * w["b"])
        env = dict(os.environ, MAGICK_CONFIGURE_PATH=BENCH.magick_config, MAGICK_TEMPORARY_PATH=BENCH.work)
        crop = subprocess.run(["convert", source, "-crop", f"{width}x{height}+{c * w['a']}+{r * w['b']}",
                               "+repage", "rgb:-"], check=True, capture_output=True, env=env).stdout
        got = subprocess.run(["convert", plain, "rgb:-"], check=True, capture_output=True, env=env).stdout
        if crop != got:
            problems.append("pixels of " + names[index])
    return problems


def run_tool(tool, w, source, out):
    if tool == "imagemagick":
        env = dict(os.environ, MAGICK_CONFIGURE_PATH=BENCH.magick_config, MAGICK_TEMPORARY_PATH=BENCH.work)
        return BENCH.measure([BENCH.convert, source, "-crop", f"{w['a']}x{w['b']}", "+repage", "tile_%d.png"],
                             cwd=out, env=env, timeout=base.IMAGEMAGICK_TIMEOUT * 4)
    return BENCH.run_tool(tool, w, source, out)


def main():
    global BENCH
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--only", default="png-small,png-mid,png-big")
    parser.add_argument("--tools", default=",".join(TOOLS))
    parser.add_argument("--work", default=os.environ.get("TOLVEK_BENCH_DIR"))
    args = parser.parse_args()
    if args.smoke:
        args.reps, args.only = 1, "png-small"
    only, tools = args.only.split(","), args.tools.split(",")
    BENCH = base.Bench(args)
    failures = []
    results = {}
    started = time.monotonic()
    try:
        workloads = [IDLE] + [w for w in WORKLOADS if w["name"] in only]
        for w in workloads:
            source = os.path.join(BENCH.work, w["name"] + ".png")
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
                    if cap is None or rep >= cap or (w is IDLE and tool == "imagemagick"):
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
                    m["bytes"] = tile_bytes(out)
                    m["tiles"] = len(os.listdir(out))
                    results.setdefault((w["name"], tool), []).append(m)
                    print(f"  {tool} rep {rep}: {m['wall']:.2f} s wall, {m['cpu']:.2f} s CPU, "
                          f"{m['rss_kib'] / 1024:.0f} MiB peak, {m['tiles']} tiles, {m['bytes'] / 2**20:.1f} MiB",
                          flush=True)
                    if tool in ("native", "wine"):
                        kept[tool] = out
                        if rep == 0 and w is not IDLE:
                            failures += [f"{w['name']} {tool}: {p}" for p in pixel_check(source, out, w)]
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

    lines = [f"PNG workloads, made by `bench/run.sh --png` ({(time.monotonic() - started) / 60:.1f} minutes, "
             f"{args.reps} interleaved repetitions, medians; nproc {os.cpu_count()}, load average "
             f"{os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f} at the end). "
             "The idle figure is the same tool cutting a 64 × 64 PNG.", "",
             "| workload | tool | wall s | CPU s | peak MiB | tile MiB | wall ÷ ImageMagick | bytes ÷ ImageMagick |",
             "|---|---|---:|---:|---:|---:|---:|---:|"]
    for w in [IDLE] + WORKLOADS:
        for tool in tools:
            runs = results.get((w["name"], tool))
            if not runs:
                continue
            wall = base.median([r["wall"] for r in runs])
            im = results.get((w["name"], "imagemagick"))
            im_wall = base.median([r["wall"] for r in im]) if im else None
            im_bytes = im[0]["bytes"] if im else None
            lines.append(f"| {w['name']} ({w['width']} × {w['height']}, {w['a']} × {w['b']} tiles) | {tool} | "
                         f"{wall:.2f} | {base.median([r['cpu'] for r in runs]):.2f} | "
                         f"{max(r['rss_kib'] for r in runs) / 1024:.0f} | {runs[0]['bytes'] / 2**20:.1f} | "
                         f"{base.fmt(wall / im_wall if im_wall else None)} | "
                         f"{base.fmt(runs[0]['bytes'] / im_bytes if im_bytes else None)} |")
    print("\n" + "\n".join(lines))
    if not args.smoke and not failures:
        with open(os.path.join(base.ROOT, "docs", "bench-png.md"), "w") as md:
            md.write("## PNG sources\n\n" + "\n".join(lines) + "\n")
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The JPEG workloads: tolvek cutting a JPEG into JPEG tiles, natively (the real split worker,
bench/native_driver.cpp, which loads and cuts any format through the generic run) and under Wine
(tolvek.exe in batch mode), against ImageMagick's `convert SRC.jpg -crop WxH +repage tile_%d.jpg`
and libvips's `vips dzsave SRC.jpg OUT --depth one --tile-size W --overlap 0 --suffix .jpg[Q=90]`
on the same file in the same run.

The source is the benchmark's photo-like picture (bench/bench.py, as for the PNG workloads)
written by cjpeg at quality 90 with 4:2:0 sampling: about 1.2 bits a pixel, smoother than a
camera's photo; the `-detailed` workloads take the same picture under three times the noise,
about 2.9 bits a pixel, as a camera's photo at that quality codes (a 24-megapixel one in 8 to 10
MB). 256 × 256 tiles lie on its iMCU grid, so tolvek's are lossless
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
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench as base  # noqa: E402

QUALITY = 90


class JpegBench(base.FormatBench):
    KIND = "JPEG"
    EXTENSION = ".jpg"
    LIBVIPS_SUFFIX = f".jpg[Q={QUALITY}]"
    WORKLOADS = [
        dict(name="jpeg-small", width=1000, height=800, mode="size", a=100, b=100, caps={}),
        dict(name="jpeg-256", width=6000, height=4000, mode="size", a=256, b=256, caps={}),
        dict(name="jpeg-250", width=6000, height=4000, mode="size", a=250, b=250, caps={}),
        dict(name="jpeg-256-detailed", width=6000, height=4000, mode="size", a=256, b=256, caps={}, noise=12),
        dict(name="jpeg-250-detailed", width=6000, height=4000, mode="size", a=250, b=250, caps={}, noise=12),
    ]
    IDLE = dict(name="jpeg-idle", width=64, height=64, mode="size", a=32, b=32, caps={})
    BYTES_COLUMN = "tile bytes ÷ source"

    def make_source(self, path, w):
        """The photo-like picture as a JPEG at quality 90, 4:2:0, written by cjpeg from a PPM."""
        png = path + ".png"
        base.make_photo(self.bench, png, w["width"], w["height"], w.get("noise", 4))
        ppm = path + ".ppm"
        subprocess.run(["convert", png, "-depth", "8", "PPM:" + ppm], check=True, env=self.bench.magick_env())
        os.remove(png)
        with open(path, "wb") as out:
            subprocess.run(["cjpeg", "-quality", str(QUALITY), "-sample", "2x2", ppm], check=True, stdout=out)
        os.remove(ppm)

    def check(self, tool, w, rep, source, tiles, m):
        problems = []
        if m["tiles"] != len(self.tile_names(w)):
            problems.append(f"{m['tiles']} tiles, expected {len(self.tile_names(w))}")
        if rep == 0 and w is not self.IDLE:
            problems += self.decode_check(tool, tiles, w)
        return problems

    def decode_check(self, tool, folder, w):
        """The sampled tiles: each decodes without a warning to the tile's size."""
        problems = []
        for r, c, path in self.sampled_tiles(tool, folder, w, problems):
            with open(path, "rb") as f:
                result = subprocess.run(["djpeg", "-pnm"], stdin=f, capture_output=True)
            width, height = self.tile_size(w, r, c)
            header = re.match(rb"P[56]\s+(\d+)\s+(\d+)", result.stdout)
            if result.returncode != 0 or result.stderr.strip() or not header or \
                    (int(header.group(1)), int(header.group(2))) != (width, height):
                problems.append(f"{os.path.basename(path)} does not decode to {width} × {height}: "
                                f"{result.stderr.decode(errors='replace').strip()[:200]}")
        return problems

    def tools_to_run(self, tools):
        if any(t in tools for t in self.TOLVEK):
            cuts, words = self.tolvek_cuts_jpeg()
            if not cuts:
                self.failures.append(f"tolvek does not cut JPEG sources in this build (the native driver: {words!r}); "
                                     "its runs are left out")
                self.notes.append("tolvek was not measured: this build refuses JPEG sources.")
                tools = [t for t in tools if t not in self.TOLVEK]
        return tools

    def tolvek_cuts_jpeg(self):
        """Whether the native build cuts a small JPEG at all: a build without the JPEG format refuses
        it (and tolvek.exe would stop at its error box under Wine)."""
        folder = os.path.join(self.bench.work, "probe")
        os.makedirs(folder)
        source = os.path.join(folder, "probe.jpg")
        subprocess.run(["convert", "-size", "64x64", "gradient:", "-quality", "90", source], check=True)
        out = os.path.join(folder, "tiles")
        os.makedirs(out)
        result = subprocess.run([os.path.join(self.bench.bin, "bench_native_driver"), source, out, "size", "32", "32"],
                                capture_output=True, text=True)
        shutil.rmtree(folder, ignore_errors=True)
        return result.returncode == 0, result.stderr.strip()

    def bytes_ratio(self, w, row, summary):
        return row["bytes"] / self.source_bytes[w["name"]] if self.source_bytes.get(w["name"]) else None

    def about(self):
        return (f"The source: the photo-like picture, cjpeg quality {QUALITY}, 4:2:0 (about 1.2 bits a pixel; "
                "the detailed one under three times the noise, about 2.9 bits a pixel, as dense as a camera's "
                "photo at that quality). The idle figure is the same "
                "tool cutting a 64 × 64 JPEG. Tile bytes ÷ source: all tiles' bytes against the source file's "
                "(near 1 for lossless tiles).")

    def footer(self):
        return ["ImageMagick: `convert SRC.jpg -crop WxH +repage tile_%d.jpg` (it re-encodes every tile, at the "
                "quality it reads off the source). libvips: `vips dzsave SRC.jpg OUT --depth one --tile-size W "
                f"--overlap 0 --suffix .jpg[Q={QUALITY}]` (every tile re-encoded, OUT_files/0/COLUMN_ROW.jpg, the "
                "edge tiles cut to the image; OUT.dzi and vips-properties.xml not counted), on as many threads as "
                "there are cores. dzsave cuts square tiles only."]


if __name__ == "__main__":
    sys.exit(JpegBench().main())

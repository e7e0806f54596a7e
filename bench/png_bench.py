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
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench as base  # noqa: E402


class PngBench(base.FormatBench):
    KIND = "PNG"
    EXTENSION = ".png"
    LIBVIPS_SUFFIX = ".png[filter=all]"
    # name, width, height, tile size; ImageMagick only where it finishes within its bound.
    WORKLOADS = [
        dict(name="png-small", width=1000, height=800, mode="size", a=100, b=100, caps={}),
        dict(name="png-mid", width=8000, height=6000, mode="size", a=256, b=256, caps={}),
        dict(name="png-big", width=20000, height=20000, mode="size", a=256, b=256, caps={"imagemagick": 1, "wine": 1}),
    ]
    IDLE = dict(name="png-idle", width=64, height=64, mode="size", a=32, b=32, caps={})
    BYTES_COLUMN = "bytes ÷ tolvek"

    def make_source(self, path, w):
        base.make_photo(self.bench, path, w["width"], w["height"])

    def check(self, tool, w, rep, source, tiles, m):
        if rep == 0 and w is not self.IDLE and tool != "imagemagick":
            return self.pixel_check(tool, source, tiles, w)
        return []

    def pixel_check(self, tool, source, folder, w):
        """The sampled tiles read back by ImageMagick against the source's region."""
        env = self.bench.magick_env()
        problems = []
        for r, c, tile in self.sampled_tiles(tool, folder, w, problems):
            plain = os.path.join(self.bench.work, "plain.png")  # ImageMagick reads "name[01]" as a frame
            shutil.copyfile(tile, plain)
            width, height = self.tile_size(w, r, c)
            crop = subprocess.run(["convert", source, "-crop", f"{width}x{height}+{c * w['a']}+{r * w['b']}",
                                   "+repage", "rgb:-"], check=True, capture_output=True, env=env).stdout
            got = subprocess.run(["convert", plain, "rgb:-"], check=True, capture_output=True, env=env).stdout
            if crop != got:
                problems.append("pixels of " + os.path.basename(tile))
        return problems

    @staticmethod
    def tolvek_of(summary):
        return summary.get("native") or summary.get("wine")

    def bytes_ratio(self, w, row, summary):
        tolvek = self.tolvek_of(summary)
        return row["bytes"] / tolvek["bytes"] if tolvek and tolvek["bytes"] else None

    def row_notes(self, w, tool, row, summary):
        tolvek = self.tolvek_of(summary)
        if tolvek and row["tiles"] != tolvek["tiles"]:
            return [f"On {w['name']} {self.NAMES[tool]} wrote {row['tiles']:,} tiles against tolvek's "
                    f"{tolvek['tiles']:,}."]
        return []

    def about(self):
        return ("The idle figure is the same tool cutting a 64 × 64 PNG. Wall and peak ratios are the row's "
                "tool against ImageMagick and against libvips on the same workload; tile bytes are relative to "
                "tolvek's.")

    def footer(self):
        columns, rows = self.grid_of(self.WORKLOADS[1])
        return ["ImageMagick: `convert SRC.png -crop WxH +repage tile_%d.png`. libvips: `vips dzsave SRC.png OUT "
                "--depth one --tile-size W --overlap 0 --suffix '.png[filter=all]'` (zlib level 6, its default, and "
                "every row filter tried, as libspng's adaptive choice in tolvek), with the default layout (dz), "
                "which with one level writes OUT_files/0/COLUMN_ROW.png and cuts the edge tiles to the image as "
                "tolvek does (the google layout would pad them to whole tiles): the same tile count, "
                f"{columns} × {rows} = {columns * rows:,} on {self.WORKLOADS[1]['name']}; its OUT.dzi and "
                "OUT_files/vips-properties.xml are not counted. libvips runs on as many threads as there are "
                "cores (its default)."]


if __name__ == "__main__":
    sys.exit(PngBench().main())

#!/usr/bin/env python3
"""The conversion workloads: tolvek cutting a source into tiles of another format (the settings
keys TYPE and QUAL), natively (the real split worker, bench/native_driver.cpp with TYPE and
QUAL) and under Wine (tolvek.exe in batch mode, TYPE and QUAL in its tolvek.ini), against
ImageMagick's `convert SRC -crop WxH +repage tile_%d.EXT` and libvips's
`vips dzsave SRC OUT --depth one --tile-size W --overlap 0 --suffix SUFFIX` on the same file in
the same run:
- a photo-like BMP (24-bit, 40-byte header) into PNG tiles (TYPE=2), every pixel exact; libvips
  reads a BMP through its ImageMagick loader;
- a photo-like PNG into JPEG tiles at quality 90 (TYPE=3, QUAL=90; ImageMagick `-quality 90`,
  libvips `.jpg[Q=90]`).

Each tool runs in turn on each workload, the repetitions interleaved. Measured: wall time, CPU
time and peak resident memory (bench_measure), the tile count and the bytes of all tiles,
relative to ImageMagick's. Every tool's tiles are counted; tolvek's must bear its names (the
extension of the tile format) and be none of them empty, and the native and the Wine tiles must
be the same files byte for byte. On the first repetition the last tile and a few others of every
tool are read back by Pillow: of the tile format, at the tile's size, and the source's pixels at
that place (exactly for PNG tiles; for JPEG tiles within a re-encoding's error); tolvek's PNG
tiles of a 24-bit BMP are RGB and its JPEG tiles 4:2:0.

    bench/run.sh --convert [--smoke] [--reps N] [--only bmp-png,png-jpeg] [--tools native,libvips]

The smoke runs the two small workloads once with every check. Only a full run (every workload,
every tool, the default repetitions) writes docs/bench-convert.md; any other but the smoke writes
build/bench/partial/bench-convert.md. A build that does not convert (its tiles keep the source's
format) has its tolvek runs left out, and the run says so and exits non-zero.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench as base  # noqa: E402

QUALITY = 90
# The settings key TYPE of each tile format (formats/image_format.h, TileType).
TILE_TYPES = {".bmp": 1, ".png": 2, ".jpg": 3}
# What Pillow calls each tile format.
PILLOW_FORMATS = {".bmp": "BMP", ".png": "PNG", ".jpg": "JPEG"}
LIBVIPS_SUFFIXES = {".png": ".png[filter=all]", ".jpg": f".jpg[Q={QUALITY}]"}
# A JPEG tile at quality 90 of the photo-like picture (noise of 4 levels) decodes within about 2
# levels of the source on average; a tile of the wrong place or a broken encode is far further.
JPEG_MAX_MEAN_ERROR = 4.0


def workload(name, width, height, size, source, tiles):
    return dict(name=name, width=width, height=height, mode="size", a=size, b=size, caps={}, source=source,
                tiles=tiles, type=TILE_TYPES[tiles], qual=QUALITY)


class ConvertBench(base.FormatBench):
    KIND = "Conversion"
    WORKLOADS = [
        workload("bmp-png-small", 1000, 800, 100, ".bmp", ".png"),
        workload("png-jpeg-small", 1000, 800, 100, ".png", ".jpg"),
        workload("bmp-png", 8000, 6000, 256, ".bmp", ".png"),
        workload("png-jpeg", 8000, 6000, 256, ".png", ".jpg"),
    ]
    SMOKE = "bmp-png-small,png-jpeg-small"
    IDLE = workload("convert-idle", 64, 64, 32, ".bmp", ".png")
    BYTES_COLUMN = "tile bytes ÷ ImageMagick"

    def option(self):
        return "convert"

    def heading(self):
        return "Conversions"

    def source_extension(self, w):
        return w["source"]

    def tile_extension(self, w):
        return w["tiles"]

    def libvips_suffix(self, w):
        return LIBVIPS_SUFFIXES[w["tiles"]]

    def imagemagick_options(self, w):
        return ["-quality", str(QUALITY)] if w["tiles"] == ".jpg" else []

    def make_source(self, path, w):
        """The photo-like picture (bench/bench.py), as a PNG or as a 24-bit BMP with a 40-byte header."""
        if w["source"] == ".png":
            base.make_photo(self.bench, path, w["width"], w["height"])
            return
        png = path + ".png"
        base.make_photo(self.bench, png, w["width"], w["height"])
        subprocess.run([self.bench.convert, png, "-type", "TrueColor", "BMP3:" + path], check=True,
                       env=self.bench.magick_env())
        os.remove(png)

    # -- the checks -----------------------------------------------------------------------

    def check(self, tool, w, rep, source, tiles, m):
        names = self.tile_names(w)
        problems = []
        if m["tiles"] != len(names):
            problems.append(f"{m['tiles']} tiles, expected {len(names)}")
        if tool in self.TOLVEK:
            present = set(os.listdir(tiles))
            missing = [n for n in names if n not in present]
            others = sorted(present - set(names))
            empty = [n for n in names if n in present and os.path.getsize(os.path.join(tiles, n)) == 0]
            for what, listed in (("missing", missing), ("not tolvek's names", others), ("empty", empty)):
                if listed:
                    problems.append(f"{len(listed)} tiles {what}, such as {listed[:3]}")
        if rep == 0 and w is not self.IDLE:
            problems += self.pixel_check(tool, source, tiles, w)
        return problems

    def pixel_check(self, tool, source, folder, w):
        """The sampled tiles read back by Pillow against the source's region."""
        import numpy as np
        from PIL import Image, JpegImagePlugin
        with Image.open(source) as image:
            picture = np.asarray(image.convert("RGB"))
        problems = []
        for r, c, path in self.sampled_tiles(tool, folder, w, problems):
            name = os.path.basename(path)
            width, height = self.tile_size(w, r, c)
            try:
                with Image.open(path) as tile:
                    tile.load()
                    kind, mode = tile.format, tile.mode
                    sampling = JpegImagePlugin.get_sampling(tile) if kind == "JPEG" else None
                    pixels = np.asarray(tile.convert("RGB"))
            except (OSError, SyntaxError, ValueError) as error:
                problems.append(f"{name}: Pillow cannot read it: {error}")
                continue
            if kind != PILLOW_FORMATS[w["tiles"]] or pixels.shape[:2] != (height, width):
                problems.append(f"{name}: {kind} of {pixels.shape[1]} × {pixels.shape[0]}, expected "
                                f"{PILLOW_FORMATS[w['tiles']]} of {width} × {height}")
                continue
            region = picture[r * w["b"]:r * w["b"] + height, c * w["a"]:c * w["a"] + width]
            error = np.abs(pixels.astype(np.int32) - region.astype(np.int32))
            if w["tiles"] == ".png" and error.max() != 0:
                problems.append(f"{name}: not the source's pixels (largest error {error.max()})")
            if w["tiles"] == ".jpg" and error.mean() > JPEG_MAX_MEAN_ERROR:
                problems.append(f"{name}: mean error {error.mean():.2f} against the source's pixels")
            if tool in self.TOLVEK and w["tiles"] == ".png" and mode != "RGB":
                problems.append(f"{name}: a PNG of mode {mode}, expected RGB from a 24-bit BMP")
            if tool in self.TOLVEK and w["tiles"] == ".jpg" and sampling != 2:
                problems.append(f"{name}: chroma sampling {sampling}, expected 4:2:0 (2)")
        return problems

    def tools_to_run(self, tools):
        if any(t in tools for t in self.TOLVEK):
            refused = [words for words in (self.tolvek_converts(w) for w in self.WORKLOADS if
                                           w["name"] in self.args.only.split(",")) if words]
            if refused:
                self.failures += [f"this build does not convert: {words}; tolvek's runs are left out" for words in
                                  sorted(set(refused))]
                self.notes.append("tolvek was not measured: this build does not write tiles of another format.")
                tools = [t for t in tools if t not in self.TOLVEK]
        return tools

    def tolvek_converts(self, w):
        """None when the native build cuts a small source of the workload's format into tiles of its
        tile format; else what it did. A build without the conversion writes the source's format."""
        folder = os.path.join(self.bench.work, "probe")
        os.makedirs(folder)
        try:
            source = os.path.join(folder, "probe" + w["source"])
            subprocess.run([self.bench.convert, "-size", "64x64", "gradient:red-blue", "-type", "TrueColor",
                            ("BMP3:" if w["source"] == ".bmp" else "PNG24:") + source], check=True,
                           env=self.bench.magick_env())
            out = os.path.join(folder, "tiles")
            os.makedirs(out)
            result = subprocess.run([os.path.join(self.bench.bin, "bench_native_driver"), source, out, "size", "32",
                                     "32", str(w["type"]), str(w["qual"])], capture_output=True, text=True)
            written = sorted(os.listdir(out))
            expected = [f"probe[{r:02d}][{c:02d}]{w['tiles']}" for r in (1, 2) for c in (1, 2)]
            if result.returncode == 0 and written == expected:
                return None
            return (f"{w['source']} into TYPE={w['type']} gave {written[:2]} (exit {result.returncode}"
                    f"{': ' + result.stderr.strip() if result.stderr.strip() else ''})")
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    # -- the table ------------------------------------------------------------------------

    def bytes_ratio(self, w, row, summary):
        theirs = summary.get("imagemagick")
        return row["bytes"] / theirs["bytes"] if theirs and theirs["bytes"] else None

    def about(self):
        return ("Sources: the photo-like picture (as for the PNG workloads), as a 24-bit BMP (40-byte header) and "
                "as a PNG. The idle figure is the same tool cutting a 64 × 64 BMP into PNG tiles. Tile bytes are "
                "relative to ImageMagick's on the same workload.")

    def footer(self):
        return ["ImageMagick: `convert SRC.bmp -crop WxH +repage tile_%d.png` and `convert SRC.png -crop WxH +repage "
                f"-quality {QUALITY} tile_%d.jpg`. libvips: `vips dzsave SRC OUT --depth one --tile-size W --overlap 0 "
                f"--suffix SUFFIX`, SUFFIX `.png[filter=all]` (zlib level 6 and every row filter tried, as libspng's "
                f"adaptive choice in tolvek) or `.jpg[Q={QUALITY}]`, the default layout (OUT_files/0/COLUMN_ROW.EXT, "
                "edge tiles cut to the image; OUT.dzi and vips-properties.xml not counted), on as many threads as "
                "there are cores; it reads the BMP through its ImageMagick loader. tolvek: TYPE=2 (PNG) or TYPE=3 "
                f"(JPEG) and QUAL={QUALITY} in the settings. tolvek's JPEG tiles are 4:2:0; ImageMagick and "
                "libvips keep every chroma sample (4:4:4) at quality 90 and above, their default."]


if __name__ == "__main__":
    sys.exit(ConvertBench().main())

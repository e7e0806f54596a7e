#!/usr/bin/env python3
"""Cuts bitmaps written by ImageMagick and has ImageMagick and Pillow read every tile back.

Each tile's pixels must equal the same region of the source exactly, its name must follow the
grid, and it must keep the source's header kind; neither reader may warn about a tile. The grid
is worked out here, apart from the program, from the image size and the request.

Besides ImageMagick's own files: one that carries a colour profile (ImageMagick stores it after
the pixels), and files made here from ImageMagick's: the rows stored top row first, and the last
row's pad bytes left off. Their pixels are compared with those of the file they were made from.
"""
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tile_checks import arguments, cut_jobs, cut_whole, label_of, planned_tiles, request_folder, work_folder  # noqa: E402

# (name, ImageMagick arguments after the size, output format)
NOISE = ["xc:", "+noise", "Random", "-depth", "8"]
ALPHA = ["xc:", "+noise", "Random", "(", "-size", "{size}", "-seed", "9", "xc:", "+noise", "Random",
         "-colorspace", "gray", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-depth", "8",
         "-type", "TrueColorAlpha"]
SOURCES = [
    ("plain24", 37, 23, NOISE + ["-type", "TrueColor"], "BMP3"),
    ("v5prof24", 41, 19, NOISE + ["-type", "TrueColor", "-profile", "{icc}"], "BMP"),
    ("v5prof32", 30, 20, ALPHA + ["-profile", "{icc}"], "BMP"),
    ("plain24wide", 250, 80, NOISE + ["-type", "TrueColor"], "BMP3"),
    ("v5rgb24", 41, 19, NOISE + ["-type", "TrueColor"], "BMP"),
    ("v5alpha32", 29, 17, ALPHA, "BMP"),
    ("v5alpha32b", 64, 48, ALPHA, "BMP"),
]
# (name, made from, how): files that ImageMagick does not write, made from one of its own.
DERIVED = [("topdown24", "plain24wide", "topdown"), ("topdown32", "v5alpha32", "topdown"),
           ("nopad24", "plain24", "nopad"), ("topdownprof24", "v5prof24", "topdown")]
REFUSED = [("core24", 37, 23, NOISE + ["-type", "TrueColor"], "BMP2")]
REQUESTS = [("size", 16, 7), ("size", 100, 30), ("size", 10, 1000), ("blocks", 3, 2), ("blocks", 5, 1)]


def rgba(paths, workdir):
    """Each image's pixels as ImageMagick reads them, top row first, 4 bytes a pixel."""
    # ImageMagick reads "name[01]" as a frame selection: hand it plain names.
    plain = []
    for index, path in enumerate(paths):
        plain.append(os.path.join(workdir, "in-%d.bmp" % index))
        shutil.copyfile(path, plain[-1])
    out = os.path.join(workdir, "raw-%d.rgba")
    result = subprocess.run(["convert", *plain, "+adjoin", "rgba:" + out], check=True, capture_output=True, text=True)
    if result.stderr.strip():
        raise RuntimeError("ImageMagick warned: " + result.stderr.strip())
    for path in plain:
        os.remove(path)
    frames = []
    for index in range(len(paths)):
        with open(out % index, "rb") as f:
            frames.append(f.read())
        os.remove(out % index)
    return frames


def fields(data):
    offset, info_size, width, height, bits = struct.unpack_from("<I I i i xxH", data, 10)
    return offset, info_size, width, height, bits


def derive(source, target, how):
    """Writes `target` from the bottom-up `source`: top-down rows, or without the last row's pad."""
    with open(source, "rb") as f:
        data = bytearray(f.read())
    offset, info_size, width, height, bits = fields(data)
    stride = (width * bits // 8 + 3) // 4 * 4
    end = offset + stride * height
    if how == "topdown":
        rows = [data[offset + i * stride:offset + (i + 1) * stride] for i in range(height)]
        data[offset:end] = b"".join(reversed(rows))
        struct.pack_into("<i", data, 22, -height)
    else:
        assert stride * 8 != width * bits and end == len(data), "needs pad bytes and nothing after the pixels"
        data = data[:-1]
    with open(target, "wb") as f:
        f.write(data)


def profile_place(path):
    """(bfOffBits, pixel bytes, profile offset in the file, profile size) of a V5 file."""
    with open(path, "rb") as f:
        data = f.read()
    offset, info_size, width, height, bits = fields(data)
    stride = (width * bits // 8 + 3) // 4 * 4
    data_at, size = struct.unpack_from("<II", data, 14 + 112)
    return offset, stride * abs(height), 14 + data_at, size, data


def pillow_rgba(path):
    """The pixels as Pillow reads them, top row first, 4 bytes a pixel; any warning is an error."""
    import warnings
    from PIL import Image
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with Image.open(path) as image:
            image.load()
            return image.convert("RGBA").tobytes()


def header_size(path):
    with open(path, "rb") as f:
        return struct.unpack_from("<I", f.read(18), 14)[0]


def main():
    args = arguments()
    failures = []
    checked = 0
    with work_folder("tolvek-im-") as (workdir, icc):
        jobs = []
        sizes = {}
        made = []
        for name, width, height, make, form in SOURCES + REFUSED:
            source = os.path.join(workdir, name + ".bmp")
            command = ["convert", "-size", "%dx%d" % (width, height), "-seed", "3"]
            command += [a.replace("{size}", "%dx%d" % (width, height)).replace("{icc}", icc) for a in make]
            subprocess.run(command + ["%s:%s" % (form, source)], check=True)
            sizes[name] = (width, height)
            made.append((name, width, height, source))
            if "-profile" in make:
                # ImageMagick keeps the profile after the pixels: the layout these sources are for.
                offset, pixel_bytes, at, size, _ = profile_place(source)
                if size == 0 or at < offset + pixel_bytes:
                    failures.append("%s: ImageMagick did not store its profile after the pixels" % name)
        references = {}
        for name, parent, how in DERIVED:
            source = os.path.join(workdir, name + ".bmp")
            derive(os.path.join(workdir, parent + ".bmp"), source, how)
            width, height = sizes[parent]
            made.append((name, width, height, source))
            references[name] = os.path.join(workdir, parent + ".bmp")
        for name, width, height, source in made:
            for mode, first, second in REQUESTS:
                folder = request_folder(workdir, name, mode, first, second)
                jobs.append((name, width, height, source, mode, first, second, folder))

        answers = cut_jobs(args.cutter, args.wine, workdir, [(j[4], j[5], j[6], j[3], j[7]) for j in jobs])
        if answers is None:
            return 1

        for job, answer in zip(jobs, answers):
            name, width, height, source, mode, first, second, folder = job
            label = label_of(name, mode, first, second)
            if name in [r[0] for r in REFUSED]:
                if answer != "refused" or os.listdir(folder):
                    failures.append("%s: expected a refusal, got %s" % (label, answer))
                continue
            planned = planned_tiles(name, ".bmp", width, height, mode, first, second)
            if planned is None:
                if answer != "noplan":
                    failures.append("%s: expected no plan, got %s" % (label, answer))
                continue
            expected = dict(planned)
            if not cut_whole(answer, sorted(os.listdir(folder)), planned):
                failures.append("%s: %s, files %s" % (label, answer, sorted(os.listdir(folder))[:5]))
                continue
            names = sorted(expected)
            tiles = [os.path.join(folder, n) for n in names]
            try:
                frames = rgba([references.get(name, source)] + tiles, workdir)
            except RuntimeError as error:
                failures.append("%s: %s" % (label, error))
                continue
            whole = frames[0]
            for tile_file, tile_path, pixels in zip(names, tiles, frames[1:]):
                x, y, w, h = expected[tile_file]
                region = b"".join(whole[((y + i) * width + x) * 4:((y + i) * width + x + w) * 4] for i in range(h))
                checked += 1
                if pixels != region:
                    failures.append("%s: %s differs from the source region" % (label, tile_file))
                try:
                    if pillow_rgba(tile_path) != region:
                        failures.append("%s: %s as Pillow reads it differs from the source region" % (label, tile_file))
                except Exception as error:  # a warning or a refusal
                    failures.append("%s: Pillow on %s: %s" % (label, tile_file, error))
                if header_size(tile_path) != header_size(source):
                    failures.append("%s: %s changed the header kind" % (label, tile_file))
                with open(source, "rb") as f:
                    source_height = fields(f.read())[3]
                with open(tile_path, "rb") as f:
                    tile_data = f.read()
                if (fields(tile_data)[3] < 0) != (source_height < 0):
                    failures.append("%s: %s changed the row order" % (label, tile_file))
                if struct.unpack_from("<I", tile_data, 2)[0] != len(tile_data):
                    failures.append("%s: %s has a wrong bfSize" % (label, tile_file))
                if "prof" in name:
                    # The tile carries the source's profile right after its own pixels.
                    offset, pixel_bytes, at, size, data = profile_place(source)
                    tile_offset, tile_pixels, tile_at, tile_size, _ = profile_place(tile_path)
                    if (tile_at != tile_offset + tile_pixels or tile_size != size or
                            tile_data[tile_at:tile_at + tile_size] != data[at:at + size]):
                        failures.append("%s: %s does not carry the source's profile after its pixels" %
                                        (label, tile_file))

    for failure in failures:
        print(failure)
    print("%d tiles compared with ImageMagick" % checked)
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

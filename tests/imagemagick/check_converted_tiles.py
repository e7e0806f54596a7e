#!/usr/bin/env python3
"""The real program in batch mode, under Wine, cutting sources into tiles of another format (the
settings' TYPE and QUAL). Each source is made by ImageMagick or Pillow; each tile must be named
with its format's extension, hold what the conversion gives (depth, alpha, grey, JPEG sampling
and quality, colour profile) and, decoded by Pillow, equal the source's part decoded by Pillow:
exactly where the row says so, else (JPEG tiles, alpha composed over white) within a PSNR margin
of Pillow's own encode of that part at that quality. Tiles of the source's own
format chosen by name must be byte for byte those of TYPE 0.

Each row has a kind, "SOURCE>TILES" ("bmp>png", ...) or "same"; --only KIND,KIND,... runs those
rows alone (a row runs when its kind is listed), so that a build whose formats lack a reader or a
writer checks what it has."""
import argparse
import io
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import wine_paths  # noqa: E402

from PIL import Image, ImageCms, ImageOps  # noqa: E402

WIDTH, HEIGHT = 250, 160
TILE = 100
TYPES = {"same": 0, "bmp": 1, "png": 2, "jpeg": 3}
EXTENSIONS = {1: ".bmp", 2: ".png", 3: ".jpg"}


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, **kwargs).stdout


def srgb_profile():
    return ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()


def plasma(seed, mode="RGB"):
    """A photo-like picture from ImageMagick, as a Pillow image of `mode`."""
    data = run(["convert", "-size", "%dx%d" % (WIDTH, HEIGHT), "-seed", str(seed), "plasma:fractal", "PNG24:-"])
    return Image.open(io.BytesIO(data)).convert("RGB").convert(mode)


def with_alpha(image):
    """`image` with a ramp of alpha across it, fully clear and fully opaque at its ends."""
    alpha = Image.linear_gradient("L").rotate(90).resize(image.size)
    rgba = image.convert("RGBA")
    rgba.putalpha(alpha)
    return rgba


# Sources: name -> function(path) that writes it.
def make_bmp24(path):
    plasma(3).save(path + ".png")
    run(["convert", path + ".png", "-type", "TrueColor", "BMP3:" + path])
    os.remove(path + ".png")


def make_bmp32_mask(path):
    with_alpha(plasma(4)).save(path + ".png")
    run(["convert", path + ".png", "BMP:" + path])  # a 124-byte header with an alpha mask
    os.remove(path + ".png")


def make_bmp32_plain(path):
    with_alpha(plasma(5)).save(path, "BMP")  # Pillow: 40-byte header, the fourth byte unnamed


def make_bmp_profile(path):
    plasma(6).save(path + ".png")
    icc = path + ".icc"
    with open(icc, "wb") as f:
        f.write(srgb_profile())
    run(["convert", path + ".png", "-type", "TrueColor", "-profile", icc, "BMP:" + path])
    os.remove(path + ".png")
    os.remove(icc)


def pillow_png(mode, seed, **options):
    def make(path):
        image = plasma(seed)
        if mode == "RGBA" or mode == "LA":
            image = with_alpha(image).convert(mode)
        elif mode == "P":
            image = image.quantize(64)
        elif mode == "I;16":
            grey = image.convert("L")
            image = Image.frombytes("I;16", grey.size, bytes(b for v in grey.tobytes() for b in (v ^ 0x5A, v)))
        else:
            image = image.convert(mode)
        image.save(path, "PNG", **options)
    return make


def make_large_png(path):
    """Noise of 1700 × 1700 with its rows stored: 8.7 MB, large enough that the program verifies it
    beside its bands, its tiles waiting under temporary names."""
    import random
    noise = random.Random(31).randbytes(1700 * 1700 * 3)
    Image.frombytes("RGB", (1700, 1700), noise).save(path, "PNG", compress_level=0)


def make_png_trns(path):
    image = plasma(11).quantize(32)
    image.save(path, "PNG", transparency=3)


def magick_png(kind, seed, alpha):
    def make(path):
        picture = plasma(seed)
        if alpha:
            picture = with_alpha(picture)
        picture.save(path + ".png")
        # Spread 8-bit samples over 16 bits unevenly, so that rounding to 8 bits is seen.
        run(["convert", path + ".png", "-depth", "16", "-evaluate", "multiply", "1.0019", kind + ":" + path])
        os.remove(path + ".png")
    return make


def pillow_jpeg(mode, seed, orientation=None, profile=False):
    def make(path):
        image = plasma(seed).convert(mode)
        options = {"quality": 90}
        if orientation is not None:
            exif = Image.Exif()
            exif[0x0112] = orientation
            options["exif"] = exif.tobytes()
        if profile:
            options["icc_profile"] = srgb_profile()
        image.save(path, "JPEG", **options)
    return make


# (kind, source name, maker, TYPE, QUAL, what the tiles hold, how they compare)
#   holds: for PNG tiles Pillow's mode; for BMP tiles (bits, header bytes); for JPEG tiles
#          (Pillow's mode, ImageMagick's sampling factors)
#   compare: "exact", ("psnr", margin: dB below Pillow's own encode at QUAL), "bytes" (byte for byte
#            the tiles of TYPE 0)
#   profile: True when the tiles must carry the source's colour profile
ROWS = [
    ("bmp>png", "bmp24.bmp", make_bmp24, 2, 90, "RGB", "exact", False),
    ("bmp>png", "bmp32mask.bmp", make_bmp32_mask, 2, 90, "RGBA", "exact", False),
    ("bmp>png", "bmp32plain.bmp", make_bmp32_plain, 2, 90, "RGB", "exact", False),
    ("bmp>png", "bmpprofile.bmp", make_bmp_profile, 2, 90, "RGB", "exact", True),
    ("png>bmp", "rgb.png", pillow_png("RGB", 7), 1, 90, (24, None), "exact", False),
    ("png>bmp", "rgba.png", pillow_png("RGBA", 8), 1, 90, (32, 124), "exact", False),
    ("png>bmp", "palette.png", pillow_png("P", 9), 1, 90, (24, None), "exact", False),
    ("png>bmp", "trns.png", make_png_trns, 1, 90, (32, 124), "exact", False),
    ("png>bmp", "grey.png", pillow_png("L", 10), 1, 90, (24, None), "exact", False),
    ("png>bmp", "greyalpha.png", pillow_png("LA", 12), 1, 90, (32, 124), "exact", False),
    ("png>bmp", "grey16.png", pillow_png("I;16", 13), 1, 90, (24, None), "exact", False),
    ("png>bmp", "rgb16.png", magick_png("PNG48", 14, False), 1, 90, (24, None), "exact", False),
    ("png>bmp", "rgba16.png", magick_png("PNG64", 15, True), 1, 90, (32, 124), "exact", False),
    ("png>bmp", "iccp.png", pillow_png("RGB", 16, icc_profile=srgb_profile()), 1, 90, (24, 124), "exact", True),
    ("png>bmp", "large.png", make_large_png, 1, 90, (24, None), "exact", False),
    ("jpeg>png", "photo.jpg", pillow_jpeg("RGB", 17), 2, 90, "RGB", "exact", False),
    ("jpeg>png", "greyphoto.jpg", pillow_jpeg("L", 18), 2, 90, "L", "exact", False),
    ("jpeg>png", "turned6.jpg", pillow_jpeg("RGB", 19, orientation=6), 2, 90, "RGB", "exact", False),
    ("jpeg>png", "turned3.jpg", pillow_jpeg("RGB", 20, orientation=3), 2, 90, "RGB", "exact", False),
    ("jpeg>png", "turned8.jpg", pillow_jpeg("RGB", 21, orientation=8), 2, 90, "RGB", "exact", False),
    ("jpeg>png", "profile.jpg", pillow_jpeg("RGB", 22, profile=True), 2, 90, "RGB", "exact", True),
    ("jpeg>bmp", "photo.jpg", pillow_jpeg("RGB", 17), 1, 90, (24, None), "exact", False),
    ("jpeg>bmp", "greyphoto.jpg", pillow_jpeg("L", 18), 1, 90, (24, None), "exact", False),
    ("jpeg>bmp", "turned5.jpg", pillow_jpeg("RGB", 23, orientation=5), 1, 90, (24, None), "exact", False),
    ("bmp>jpeg", "bmp24.bmp", make_bmp24, 3, 90, ("RGB", "2x2,1x1,1x1"), ("psnr", 1.5), False),
    ("bmp>jpeg", "bmp32mask.bmp", make_bmp32_mask, 3, 60, ("RGB", "2x2,1x1,1x1"), ("psnr", 1.5), False),
    ("bmp>jpeg", "bmpprofile.bmp", make_bmp_profile, 3, 85, ("RGB", "2x2,1x1,1x1"), ("psnr", 1.5), True),
    ("png>jpeg", "rgb.png", pillow_png("RGB", 7), 3, 95, ("RGB", "2x2,1x1,1x1"), ("psnr", 1.5), False),
    ("png>jpeg", "rgba16.png", magick_png("PNG64", 15, True), 3, 75, ("RGB", "2x2,1x1,1x1"), ("psnr", 1.5), False),
    ("png>jpeg", "grey.png", pillow_png("L", 10), 3, 90, ("L", "1x1"), ("psnr", 1.5), False),
    ("png>jpeg", "large.png", make_large_png, 3, 90, ("RGB", "2x2,1x1,1x1"), ("psnr", 1.5), False),
    ("png>jpeg", "iccp.png", pillow_png("RGB", 16, icc_profile=srgb_profile()), 3, 90, ("RGB", "2x2,1x1,1x1"),
     ("psnr", 1.5), True),
    ("same", "bmp24.bmp", make_bmp24, 1, 90, None, "bytes", False),
    ("same", "rgba.png", pillow_png("RGBA", 8), 2, 90, None, "bytes", False),
    ("same", "photo.jpg", pillow_jpeg("RGB", 17), 3, 40, None, "bytes", False),
]


def pieces(extent):
    return [(start, min(TILE, extent - start)) for start in range(0, extent, TILE)]


def settings(tile_type, quality):
    return ("[PARAM]\r\nDEVW=%d\r\nDEVH=%d\r\nDEVX=2\r\nDEVY=2\r\nMODE=0\r\nDIR=0\r\nSAVE=\r\nTYPE=%d\r\nQUAL=%d\r\n"
            % (TILE, TILE, tile_type, quality))


def cut(args, work, label, tile_type, quality, sources, failures):
    """Runs the program once on `sources` (name -> maker) in a folder of their own: the folder."""
    folder = os.path.join(work, label)
    program_folder = os.path.join(folder, "program")
    images = os.path.join(folder, "images")
    os.makedirs(program_folder)
    os.makedirs(images)
    program = os.path.join(program_folder, "tolvek.exe")
    shutil.copy(args.program, program)
    with open(os.path.join(program_folder, "tolvek.ini"), "w", newline="") as f:
        f.write(settings(tile_type, quality))
    paths = []
    for name, maker in sources.items():
        path = os.path.join(images, name)
        maker(path)
        paths.append(path)
    windows = wine_paths.windows_paths([program] + paths)
    # A batch that meets trouble ends with a box, which nobody here closes: past the time the
    # program is ended with its launcher (their own process group), and the tiles it left are
    # checked as they are.
    launcher = subprocess.Popen(["wine", args.launcher, *windows], start_new_session=True)
    try:
        status = launcher.wait(timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(launcher.pid, signal.SIGKILL)
        launcher.wait()
        failures.append("%s: the program did not end by itself within 120 s (a box of troubles?)" % label)
        return images
    if status != 0:
        failures.append("%s: the program ended with exit code %d" % (label, status))
    return images


def shown(path):
    """The source as shown, decoded by Pillow: upright after its EXIF orientation. 16-bit samples,
    which Pillow cuts to 8 bits in colour, are read by ImageMagick (colour) or Pillow (grey) and
    rounded as a tile holds them."""
    image = Image.open(path)
    if image.format == "PNG":
        with open(path, "rb") as f:
            depth = f.read(25)[24]
        if depth == 16 and image.mode in ("RGB", "RGBA"):
            channels = image.mode.lower()
            raw = run(["convert", "PNG:" + path, "-depth", "16", "-endian", "MSB", channels + ":-"])
            samples = struct.unpack(">%dH" % (len(raw) // 2), raw)
            return Image.frombytes(image.mode, image.size, bytes((v * 255 + 32767) // 65535 for v in samples))
        if depth == 16:
            values = list(image.getdata())
            return Image.frombytes("L", image.size, bytes((v * 255 + 32767) // 65535 for v in values))
    image = ImageOps.exif_transpose(image)
    if image.mode == "P":
        image = image.convert("RGBA" if "transparency" in image.info else "RGB")
    return image


def over_white(image):
    if image.mode not in ("RGBA", "LA"):
        return image.convert("L" if image.mode == "L" else "RGB")
    grey = image.mode == "LA"
    rgba = image.convert("RGBA")
    white = Image.new("RGBA", rgba.size, (255, 255, 255, 255))
    composed = Image.alpha_composite(white, rgba).convert("RGB")
    return composed.convert("L") if grey else composed


def psnr(a, b):
    pa, pb = a.tobytes(), b.tobytes()
    squares = sum((x - y) * (x - y) for x, y in zip(pa, pb))
    return float("inf") if squares == 0 else 10 * math.log10(255 * 255 * len(pa) / squares)


def check_tile(row, tile_path, part, source_path, failures, label):
    kind, name, _, tile_type, quality, holds, compare, profile = row
    data = open(tile_path, "rb").read()
    tile = Image.open(io.BytesIO(data))
    tile.load()
    if tile.size != part.size:
        failures.append("%s: %dx%d, not %dx%d" % (label, tile.size[0], tile.size[1], part.size[0], part.size[1]))
        return
    if tile_type == 2:
        if tile.format != "PNG" or tile.mode != holds:
            failures.append("%s: %s %s, not PNG %s" % (label, tile.format, tile.mode, holds))
            return
    elif tile_type == 1:
        bits, header = struct.unpack("<H", data[28:30])[0], struct.unpack("<I", data[14:18])[0]
        if tile.format != "BMP" or bits != holds[0] or (holds[1] is not None and header != holds[1]):
            failures.append("%s: %s of %d bits, header %d, not %s" % (label, tile.format, bits, header, holds))
            return
    # ImageMagick would read the brackets of a tile's name as a frame number.
    plain = os.path.join(os.path.dirname(tile_path), "..", "tile")
    with open(plain, "wb") as f:
        f.write(data)
    if tile_type == 3:
        sampling, estimate = run(["identify", "-format", "%[jpeg:sampling-factor] %Q", "JPEG:" + plain],
                                 text=True).split()
        if tile.format != "JPEG" or tile.mode != holds[0] or sampling != holds[1] or int(estimate) != quality:
            failures.append("%s: %s %s sampled %s of quality %s, not %s at %d" % (
                label, tile.format, tile.mode, sampling, estimate, holds, quality))
            return
    if profile:
        carried = tile.info.get("icc_profile")
        if tile_type == 1:
            carried = subprocess.run(["convert", "BMP:" + plain, "icc:-"], capture_output=True).stdout
        if carried != srgb_profile_of(source_path):
            failures.append("%s: does not carry the source's colour profile" % label)
    if compare == "exact":
        expected = part.convert(tile.mode) if part.mode != tile.mode else part
        if tile.tobytes() != expected.tobytes():
            differing = sum(1 for x, y in zip(tile.tobytes(), expected.tobytes()) if x != y)
            failures.append("%s: %d samples differ from the source's part (%s tile, %s source)" % (
                label, differing, tile.mode, part.mode))
    else:
        # Within a margin of what Pillow's own encode of the part at that quality keeps: plasma
        # holds both smooth and busy parts, and a fixed bound would fit neither.
        expected = over_white(part).convert(tile.mode)
        reference = io.BytesIO()
        expected.save(reference, "JPEG", quality=quality)
        bound = psnr(Image.open(reference), expected) - compare[1]
        value = psnr(tile, expected)
        if value < bound:
            failures.append("%s: PSNR %.1f dB against the source's part, below %.1f" % (label, value, bound))


def srgb_profile_of(source_path):
    image = Image.open(source_path)
    if image.format == "BMP":
        return subprocess.run(["convert", "BMP:" + source_path, "icc:-"], capture_output=True).stdout
    return image.info.get("icc_profile")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, help="tolvek.exe")
    parser.add_argument("--launcher", required=True, help="quoted_launcher.exe")
    parser.add_argument("--only", default="", help="the kinds of rows to run, comma-separated (all: every row)")
    parser.add_argument("--keep", action="store_true", help="keep the sources and tiles, and say where")
    args = parser.parse_args()
    kinds = {kind for kind in args.only.split(",") if kind} or {row[0] for row in ROWS}
    rows = [row for row in ROWS if row[0] in kinds]
    if not rows:
        print("FAIL no row of kinds %s" % sorted(kinds))
        return 1
    failures = []
    checked = 0
    work = tempfile.mkdtemp(prefix="tolvek-converted-")
    try:
        groups = {}
        for row in rows:
            groups.setdefault((row[3], row[4]), {})[row[1]] = row[2]
        for sources in groups.values():  # one folder of tiles for each: no two may share a base name
            bases = [os.path.splitext(name)[0] for name in sources]
            assert len(set(bases)) == len(bases), bases
        folders = {}
        for (tile_type, quality), sources in sorted(groups.items()):
            label = "type%d-q%d" % (tile_type, quality)
            folders[(tile_type, quality)] = cut(args, work, label, tile_type, quality, sources, failures)
        same = [row for row in rows if row[6] == "bytes"]
        if same:
            baseline = cut(args, work, "type0", 0, 90, {row[1]: row[2] for row in same}, failures)
        for row in rows:
            kind, name, _, tile_type, quality, _, compare, _ = row
            images = folders[(tile_type, quality)]
            source = os.path.join(images, name)
            picture = shown(source)
            base, own = os.path.splitext(name)
            extension = own if compare == "bytes" else EXTENSIONS[tile_type]
            columns, lines = pieces(picture.size[0]), pieces(picture.size[1])
            expected = set()
            for r, (top, height) in enumerate(lines):
                for c, (left, width) in enumerate(columns):
                    tile_name = "%s[%02d][%02d]%s" % (base, r + 1, c + 1, extension)
                    expected.add(tile_name)
                    label = "%s %s TYPE=%d QUAL=%d %s" % (kind, name, tile_type, quality, tile_name)
                    path = os.path.join(images, tile_name)
                    if not os.path.isfile(path):
                        failures.append("%s: not written" % label)
                        continue
                    checked += 1
                    if compare == "bytes":
                        if open(path, "rb").read() != open(os.path.join(baseline, tile_name), "rb").read():
                            failures.append("%s: not the tile of TYPE 0" % label)
                        continue
                    part = picture.crop((left, top, left + width, top + height))
                    check_tile(row, path, part, source, failures, label)
            present = {entry for entry in os.listdir(images) if entry.startswith(base + "[")}
            left_behind = [entry for entry in os.listdir(images) if entry.startswith("~tolvek-")]
            if left_behind:
                failures.append("%s TYPE=%d: temporary files left: %s" % (name, tile_type, sorted(left_behind)[:3]))
            if present != expected:
                failures.append("%s %s TYPE=%d: more tiles %s, missing %s" % (
                    kind, name, tile_type, sorted(present - expected), sorted(expected - present)))
    except subprocess.CalledProcessError as error:
        failures.append(str(error))
    finally:
        if args.keep:
            print("kept in", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAIL", failure)
    print("%d conversion rows (%s), %d tiles checked, %d failures" % (
        len(rows), ",".join(sorted(kinds)), checked, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

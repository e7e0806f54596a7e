#!/usr/bin/env python3
"""Cuts JPEG sources of every kind (written by cjpeg, ImageMagick and Pillow) as a run does, and
checks every tile with libjpeg-turbo's own tools, ImageMagick and Pillow.

The sources: every chroma sampling (4:4:4, 4:2:2, 4:2:0, 4:4:0, 4:1:1), greyscale, CMYK,
progressive, arithmetic coding, restart markers, sizes that end inside an iMCU, a colour profile
(one in a single APP2 segment and one split over two), a JFIF density, comments, XMP and other
APP segments, and the EXIF orientations 1 to 8, each in a landscape and a portrait picture, the
EXIF block carrying a thumbnail. Each is cut with aligned and unaligned plans, by size and by
blocks. For every tile:
- its name follows the grid, with the source's extension, and nothing else is in the folder;
- djpeg decodes it without a warning, at the tile's size, 8 bits, the source's components;
- its quantisation tables are the source's, its sampling the source's (or, for an orientation
  that transposes, the transposed one), and it is not arithmetic coded unless the source is;
- where its region starts on the source's iMCU grid (for an orientation: where the tile's first
  block is a whole block of the source), decoded with fancy upsampling off (djpeg -nosmooth) it
  equals the source decoded the same way at that place, sample for sample (for another
  orientation than 1, within the rounding of libjpeg's two-pass IDCT); and it holds the same DCT
  coefficients as `jpegtran -crop` of the same region of the source turned upright by jpegtran
  itself (-flip, -rotate, -transpose, -transverse, with -trim: for orientations 2 to 8 the region
  shifted by the edge blocks that the turn drops), both written out by jpegtran in one canonical
  form and compared;
- elsewhere it is at least as close to the source's decoded pixels at that place (mean absolute
  error, within 1 % for noise) as ImageMagick's `-crop WxH+X+Y +repage -quality Q` of the same
  region, Q being the quality that ImageMagick reads off the source;
- the tiles laid side by side give the picture ImageMagick shows after `-auto-orient`, within
  the re-encoding's error;
- metadata: the source's colour profile, byte for byte, in every tile; EXIF with orientation 1,
  the source's other tags, and no thumbnail; the source's JFIF density; the Adobe marker with
  the source's transform for CMYK; no comment, XMP or other APP segment.

Then damaged sources (cut short in the header and in the scan, a bad Huffman code, restart
markers out of order, a header promising 60000 × 60000 pixels in a file of a few kilobytes, a
PNG named .jpg): each refused, or cut with no tile written, and no file left in the folder. And
kinds that are not cut (a 12-bit file, a lossless-process file, and two files whose sampling
factors do not divide the largest, which djpeg says it cannot decompress: a fuzzer's find kept in
fuzz/regressions and the 4:4:4 source with its factors made 3 × 1, 2 × 1, 1 × 1): each refused
when it is loaded, with no file written.

A build that does not cut JPEG refuses every source: the check then fails, saying so.
"""
import os
import re
import shutil
import struct
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tile_checks import (arguments, cut_jobs, cut_whole, label_of, no_plan_failures, planned_tiles,  # noqa: E402
                         request_folder, tell, work_folder)

# (name, extension, displayed width, height, maker, options)
#   maker "cjpeg": options are cjpeg's arguments;
#   "im": ImageMagick's arguments after the input ({icc}: the sRGB profile);
#   "pillow": a dict: subsampling (0 4:4:4, 1 4:2:2, 2 4:2:0), quality, icc ("small" or "big"),
#     dpi, orientation (an EXIF block with it, a Make tag and a thumbnail), extras (a comment,
#     XMP, APP13 and APP15 segments).
SOURCES = [
    ("s444", ".JPG", 144, 96, "cjpeg", ["-sample", "1x1"]),
    ("s422", ".jpeg", 144, 96, "cjpeg", ["-sample", "2x1"]),
    ("s420", ".jpg", 144, 96, "cjpeg", ["-sample", "2x2"]),
    ("s440", ".jpe", 144, 96, "cjpeg", ["-sample", "1x2"]),
    ("s411", ".jfif", 144, 96, "cjpeg", ["-sample", "4x1"]),
    ("grey", ".JPEG", 144, 96, "cjpeg", ["-grayscale"]),
    ("s420-odd", ".jpg", 101, 75, "cjpeg", ["-sample", "2x2"]),
    ("s422-odd", ".jpg", 99, 53, "cjpeg", ["-sample", "2x1", "-quality", "60"]),
    ("s411-odd", ".jpg", 157, 41, "cjpeg", ["-sample", "4x1"]),
    ("grey-odd-progressive", ".jpg", 83, 61, "cjpeg", ["-grayscale", "-progressive"]),
    ("s420-progressive", ".jpg", 144, 96, "cjpeg", ["-sample", "2x2", "-progressive"]),
    ("s420-arithmetic", ".jpg", 101, 75, "cjpeg", ["-sample", "2x2", "-arithmetic"]),
    ("s444-arithmetic-progressive", ".jpg", 144, 96, "cjpeg", ["-sample", "1x1", "-arithmetic", "-progressive"]),
    ("s420-restart", ".jpg", 144, 96, "cjpeg", ["-sample", "2x2", "-restart", "1"]),
    ("s422-restart-blocks", ".jpg", 101, 75, "cjpeg", ["-sample", "2x1", "-restart", "5B"]),
    ("s420-q30", ".jpg", 144, 96, "cjpeg", ["-sample", "2x2", "-quality", "30"]),
    # ImageMagick writes CMYK as YCCK (Adobe transform 2), Pillow as plain inverted CMYK.
    ("ycck", ".jpg", 144, 96, "im", ["-colorspace", "CMYK", "-quality", "90"]),
    ("ycck-odd", ".jpg", 101, 75, "im", ["-colorspace", "CMYK", "-quality", "80"]),
    ("cmyk", ".jpg", 144, 96, "pillow", {"mode": "CMYK", "subsampling": 0, "quality": 90}),
    ("im-420-icc", ".jpg", 101, 75, "im", ["-sampling-factor", "2x2", "-quality", "85", "-profile", "{icc}"]),
    ("pillow-icc", ".jpg", 144, 96, "pillow", {"subsampling": 2, "quality": 88, "icc": "small"}),
    ("pillow-icc-big", ".jpg", 101, 75, "pillow", {"subsampling": 0, "quality": 75, "icc": "big"}),
    ("pillow-dpi", ".jpg", 144, 96, "pillow", {"subsampling": 1, "quality": 90, "dpi": (300, 150)}),
    ("pillow-extras", ".jpg", 101, 75, "pillow", {"subsampling": 2, "quality": 85, "extras": True}),
]
# Every orientation in a landscape picture whose stored sides are multiples of the iMCU (tiles
# can be lossless in every orientation) and in a portrait one whose sides are not, 4:2:2 (its
# sampling transposes with the picture).
for _orientation in range(1, 9):
    SOURCES.append(("o%d-landscape" % _orientation, ".jpg", 128, 80, "pillow",
                    {"subsampling": 2, "quality": 90, "orientation": _orientation}))
    SOURCES.append(("o%d-portrait" % _orientation, ".jpg", 72, 120, "pillow",
                    {"subsampling": 1, "quality": 85, "orientation": _orientation, "icc": "small"}))
REQUESTS = [("size", 64, 64), ("size", 50, 50), ("blocks", 3, 3), ("blocks", 2, 1)]
ORIENTED_REQUESTS = [("size", 64, 64), ("size", 50, 50), ("blocks", 2, 3)]
# Over all the re-encoded tiles of every cut, ours are at least as close to the source as
# ImageMagick's; over one cut they may be CUT_CLOSENESS_SLACK further, and one tile
# TILE_CLOSENESS_SLACK further than ImageMagick's: a few per cent either way
# are the noise of two encoders (ImageMagick transforms in floating point, and above quality 90
# keeps every chroma sample, where ours keep the source's tables and sampling; a tile off its
# chroma grid, 4:1:1 at an even column, averages two source samples where ImageMagick's 4:2:0
# keeps each); a wrong tile is far further.
TILE_CLOSENESS_SLACK = 1.10
CUT_CLOSENESS_SLACK = 1.01
# A block turned in the DCT domain (its coefficients transposed, or the odd ones negated) decodes
# to the turned pixels only within libjpeg's IDCT rounding, which it does between its two passes.
TURNED_MAX_ERROR = 4
TURNED_MEAN_ERROR = 0.25
# How jpegtran turns a picture as stored into the picture as shown, for each EXIF orientation.
JPEGTRAN_TURNS = {1: [], 2: ["-flip", "horizontal"], 3: ["-rotate", "180"], 4: ["-flip", "vertical"],
                  5: ["-transpose"], 6: ["-rotate", "90"], 7: ["-transverse"], 8: ["-rotate", "270"]}
# The tiles laid side by side against ImageMagick's oriented picture: at most this mean error
# above 1.5 times ImageMagick's own re-encoding of the tile.
ASSEMBLED_SLACK = 2.0

ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7,
          14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46,
          53, 60, 61, 54, 47, 55, 62, 63]


# ---- JPEG structure, read here byte by byte ----

def segments(data):
    """The marker segments of a JPEG file in order: (marker, payload); entropy-coded data after an
    SOS is kept as ("scan", bytes). Raises ValueError on a broken structure."""
    if data[:2] != b"\xff\xd8":
        raise ValueError("no SOI")
    out, at = [], 2
    while at < len(data):
        if data[at] != 0xFF:
            raise ValueError("no marker at %d" % at)
        while at < len(data) and data[at] == 0xFF:
            at += 1
        if at >= len(data):
            raise ValueError("file ends in a marker")
        marker = data[at]
        at += 1
        if marker == 0xD9:
            out.append((marker, b""))
            return out
        if 0xD0 <= marker <= 0xD7 or marker == 0x01:
            out.append((marker, b""))
            continue
        if at + 2 > len(data):
            raise ValueError("file ends in a segment length")
        (length,) = struct.unpack_from(">H", data, at)
        payload = data[at + 2:at + length]
        if len(payload) != length - 2:
            raise ValueError("file ends inside segment %02X" % marker)
        out.append((marker, payload))
        at += length
        if marker == 0xDA:
            start = at
            while at < len(data):
                if data[at] == 0xFF and at + 1 < len(data) and data[at + 1] != 0 and not 0xD0 <= data[at + 1] <= 0xD7:
                    break
                at += 1
            out.append(("scan", data[start:at]))
    raise ValueError("no EOI")


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Frame:
    """What a file's frame header and tables say."""

    def __init__(self, data):
        self.segments = segments(data)
        sof = [(m, p) for m, p in self.segments if isinstance(m, int) and 0xC0 <= m <= 0xCF and m not in (0xC4, 0xC8, 0xCC)]
        if not sof:
            raise ValueError("no frame header")
        self.marker, payload = sof[0]
        self.precision, self.height, self.width, count = struct.unpack_from(">BHHB", payload)
        self.components = [struct.unpack_from(">BBB", payload, 6 + 3 * i) for i in range(count)]
        self.sampling = [(c[1] >> 4, c[1] & 15) for c in self.components]
        self.progressive = self.marker in (0xC2, 0xCA)
        self.arithmetic = self.marker >= 0xC9
        self.restart = any(m == 0xDD and struct.unpack(">H", p)[0] > 0 for m, p in self.segments)
        self.tables = []
        for m, p in self.segments:
            if m != 0xDB:
                continue
            at = 0
            while at < len(p):
                wide, _ = p[at] >> 4, p[at] & 15
                count_bytes = 128 if wide else 64
                values = struct.unpack_from(">64H" if wide else "64B", p, at + 1)
                natural = [0] * 64
                for k, v in enumerate(values):
                    natural[ZIGZAG[k]] = v
                self.tables.append(tuple(natural))
                at += 1 + count_bytes

    def imcu(self):
        """The iMCU's width and height in pixels."""
        if len(self.components) == 1:
            return 8, 8
        return 8 * max(h for h, _ in self.sampling), 8 * max(v for _, v in self.sampling)

    def apps(self):
        return [(m, p) for m, p in self.segments if isinstance(m, int) and (0xE0 <= m <= 0xEF or m == 0xFE)]


def transposed_table(table):
    return tuple(table[(i % 8) * 8 + i // 8] for i in range(64))


def icc_of(frame):
    """The colour profile of a file: its APP2 ICC_PROFILE segments joined in order, or None."""
    parts = [(p[12], p[14:]) for m, p in frame.apps() if m == 0xE2 and p[:12] == b"ICC_PROFILE\0"]
    if not parts:
        return None
    return b"".join(body for _, body in sorted(parts))


def jfif_of(frame):
    """(units, x density, y density) of the JFIF segment, or None."""
    for m, p in frame.apps():
        if m == 0xE0 and p[:5] == b"JFIF\0":
            return struct.unpack_from(">BHH", p, 7)
    return None


def adobe_of(frame):
    """The Adobe segment's colour transform, or None."""
    for m, p in frame.apps():
        if m == 0xEE and p[:5] == b"Adobe":
            return p[11]
    return None


def exif_of(frame):
    """(tags of the first IFD as {tag: (type, count, value bytes)}, next IFD offset), or None."""
    for m, p in frame.apps():
        if m == 0xE1 and p[:6] == b"Exif\0\0":
            tiff = p[6:]
            order = {b"II": "<", b"MM": ">"}[tiff[:2]]
            (ifd,) = struct.unpack_from(order + "I", tiff, 4)
            (count,) = struct.unpack_from(order + "H", tiff, ifd)
            tags = {}
            for i in range(count):
                tag, kind, n, value = struct.unpack_from(order + "HHI4s", tiff, ifd + 2 + 12 * i)
                size = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 7: 1}.get(kind, 1) * n
                if size > 4:
                    (offset,) = struct.unpack(order + "I", value)
                    value = tiff[offset:offset + size]
                tags[tag] = (kind, n, value[:size], order)
            (following,) = struct.unpack_from(order + "I", tiff, ifd + 2 + 12 * count)
            return tags, following
    return None


def exif_orientation(exif):
    if exif is None or 0x0112 not in exif[0]:
        return None
    kind, n, value, order = exif[0][0x0112]
    return struct.unpack(order + "H", value[:2])[0]


def build_exif(orientation, thumbnail):
    """An EXIF APP1 payload, big-endian: IFD0 with the orientation and a Make tag, then IFD1 with
    a JPEG thumbnail (none when `thumbnail` is None)."""
    make = b"tolvek test\0"
    ifd0_at = 8
    ifd0_size = 2 + 2 * 12 + 4
    make_at = ifd0_at + ifd0_size
    ifd1_at = make_at + len(make)
    ifd1_size = 2 + 2 * 12 + 4
    thumb_at = ifd1_at + ifd1_size
    tiff = b"MM\0\x2a" + struct.pack(">I", ifd0_at)
    tiff += struct.pack(">H", 2)
    tiff += struct.pack(">HHIHH", 0x010F, 2, len(make), 0, 0)[:8] + struct.pack(">I", make_at)
    tiff += struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0)
    if thumbnail is None:
        return b"Exif\0\0" + tiff + struct.pack(">I", 0) + make
    tiff += struct.pack(">I", ifd1_at) + make
    tiff += struct.pack(">H", 2)
    tiff += struct.pack(">HHII", 0x0201, 4, 1, thumb_at)
    tiff += struct.pack(">HHII", 0x0202, 4, 1, len(thumbnail))
    tiff += struct.pack(">I", 0) + thumbnail
    return b"Exif\0\0" + tiff


def insert_segments(path, new):
    """Writes the (marker, payload) segments `new` after the file's leading APP segments."""
    data = read(path)
    at = 2
    while data[at] == 0xFF and 0xE0 <= data[at + 1] <= 0xEF:
        at += 2 + struct.unpack_from(">H", data, at + 2)[0]
    extra = b"".join(bytes([0xFF, m]) + struct.pack(">H", len(p) + 2) + p for m, p in new)
    with open(path, "wb") as f:
        f.write(data[:at] + extra + data[at:])


# ---- pictures ----

def photo(width, height, seed):
    """A picture with smooth shapes, edges and fine noise: what a re-encoding can get wrong."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    r = 128 + 90 * np.sin(x / 9.0 + y / 23.0) + 20 * np.sin(x * y / 300.0)
    g = 128 + 80 * np.cos(x / 17.0 - y / 7.0)
    b = np.where((x // 20 + y // 15) % 2 == 0, 60.0, 200.0) + 30 * np.sin(y / 5.0)
    picture = np.stack([r, g, b], axis=-1) + rng.normal(0, 6, (height, width, 3))
    return np.clip(picture, 0, 255).astype(np.uint8)


def orient(stored, orientation):
    """The picture as shown for an EXIF orientation, from the picture as stored."""
    return {1: lambda s: s, 2: lambda s: s[:, ::-1], 3: lambda s: s[::-1, ::-1], 4: lambda s: s[::-1],
            5: lambda s: s.transpose(1, 0, 2), 6: lambda s: np.rot90(s, -1), 7: lambda s: np.rot90(s, -1)[::-1],
            8: lambda s: np.rot90(s, 1)}[orientation](stored)


def unorient(shown, orientation):
    return orient(shown, {6: 8, 8: 6}.get(orientation, orientation))


def write_ppm(path, pixels):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (pixels.shape[1], pixels.shape[0]) + np.ascontiguousarray(pixels).tobytes())


def parse_pnm(data):
    match = re.match(rb"(P[56])(?:\s+|#[^\n]*\n)*(\d+)(?:\s+|#[^\n]*\n)*(\d+)(?:\s+|#[^\n]*\n)*(\d+)\s", data)
    if not match:
        raise ValueError("not a PNM")
    width, height = int(match.group(2)), int(match.group(3))
    channels = 3 if match.group(1) == b"P6" else 1
    body = data[match.end():match.end() + width * height * channels]
    return np.frombuffer(body, np.uint8).reshape(height, width, channels)


def djpeg(path, smooth=True):
    """The file decoded by djpeg (fancy upsampling on, or off), H × W × channels; ValueError with
    djpeg's words when it warns or fails."""
    result = subprocess.run(["djpeg", "-pnm"] + ([] if smooth else ["-nosmooth"]), input=read(path),
                            capture_output=True)
    if result.returncode != 0 or result.stderr.strip():
        raise ValueError("djpeg: %s (exit %d)" % (result.stderr.decode(errors="replace").strip(), result.returncode))
    return parse_pnm(result.stdout)


def canonical(data, crop=None):
    """The file as jpegtran writes it with no markers copied, sequential, optimised Huffman tables
    and no restarts (cropped to `crop` (x, y, w, h) first when given): files holding the same
    coefficients, tables and sampling come out the same. Only its tables, frame and scans."""
    command = ["jpegtran", "-copy", "none", "-optimize"]
    if crop:
        command += ["-crop", "%dx%d+%d+%d" % (crop[2], crop[3], crop[0], crop[1])]
    result = subprocess.run(command, input=data, capture_output=True)
    if result.returncode != 0 or result.stderr.strip():
        raise ValueError("jpegtran: %s" % result.stderr.decode(errors="replace").strip())
    return [(m, p) for m, p in segments(result.stdout) if m == "scan" or m in (0xC0, 0xC1, 0xC4, 0xDB, 0xDA, 0xDD)]


def jpegtran_upright(data, orientation):
    """The file turned as its orientation shows it by jpegtran, losslessly, with the edge blocks
    that cannot be turned dropped (-trim), and where the shown picture's (0, 0) lies in it: (file,
    dx, dy), the tile at (x, y) of the shown picture being at (x - dx, y - dy) in the file. A turn
    that runs an axis backwards drops that axis's partial iMCU, which comes first once shown."""
    result = subprocess.run(["jpegtran", "-copy", "none", "-trim"] + JPEGTRAN_TURNS[orientation], input=data,
                            capture_output=True)
    if result.returncode != 0 or result.stderr.strip():
        raise ValueError("jpegtran: %s" % result.stderr.decode(errors="replace").strip())
    source, turned = Frame(data), Frame(result.stdout)
    shown = (source.height, source.width) if orientation >= 5 else (source.width, source.height)
    return result.stdout, shown[0] - turned.width, shown[1] - turned.height


def mae(a, b):
    return float(np.abs(a.astype(np.int32) - b.astype(np.int32)).mean())


def as_rgb(pixels):
    return np.repeat(pixels, 3, axis=2) if pixels.shape[2] == 1 else pixels


def im_oriented(path, workdir):
    """The source as ImageMagick shows it after -auto-orient, RGB."""
    plain = os.path.join(workdir, "im-in.jpg")
    shutil.copyfile(path, plain)
    result = subprocess.run(["convert", plain, "-auto-orient", "-strip", "-depth", "8", "ppm:-"], check=True,
                            capture_output=True)
    return parse_pnm(result.stdout)


def im_tiles(source, quality, orientation, boxes, workdir):
    """ImageMagick's re-encoded tiles of the boxes (x, y, w, h), in one call: their paths."""
    plain = os.path.join(workdir, "im-src.jpg")
    shutil.copyfile(source, plain)
    command = ["convert", plain] + (["-auto-orient", "+repage"] if orientation != 1 else []) + ["-quality", str(quality)]
    paths = []
    for index, (x, y, w, h) in enumerate(boxes):
        paths.append(os.path.join(workdir, "im-tile-%d.jpg" % index))
        command += ["(", "+clone", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-write", paths[-1], "+delete",
                    ")"]
    subprocess.run(command + ["null:"], check=True, capture_output=True)
    return paths


# ---- sources ----

def make_source(path, name, width, height, maker, options, workdir, icc):
    """Writes the source; its orientation (1 without EXIF)."""
    seed = sum(name.encode())
    orientation = options.get("orientation", 1) if maker == "pillow" else 1
    shown = photo(width, height, seed)
    stored = unorient(shown, orientation)
    ppm = os.path.join(workdir, "picture.ppm")
    write_ppm(ppm, stored)
    if maker == "cjpeg":
        with open(path, "wb") as out:
            subprocess.run(["cjpeg", *options, ppm], check=True, stdout=out)
    elif maker == "im":
        subprocess.run(["convert", ppm, *[a.replace("{icc}", icc) for a in options], "JPEG:" + path], check=True)
    else:
        from PIL import Image
        image = Image.fromarray(np.ascontiguousarray(stored), "RGB").convert(options.get("mode", "RGB"))
        save = {"quality": options["quality"], "subsampling": options["subsampling"]}
        if "icc" in options:
            profile = read(icc)
            if options["icc"] == "big":
                # Past one APP2 segment's room: a private tag's worth of bytes at the end.
                profile = profile + bytes((i * 7) % 251 for i in range(70000 - len(profile)))
                profile = struct.pack(">I", len(profile)) + profile[4:]
            save["icc_profile"] = profile
        if "dpi" in options:
            save["dpi"] = options["dpi"]
        image.save(path, "JPEG", **save)
        new = []
        if "orientation" in options:
            thumb = os.path.join(workdir, "thumb.jpg")
            image.resize((16, 10)).save(thumb, "JPEG", quality=50)
            new.append((0xE1, build_exif(orientation, read(thumb))))
        if options.get("extras"):
            new.append((0xFE, b"a comment that no tile keeps"))
            new.append((0xE1, b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"))
            new.append((0xED, b"Photoshop 3.0\0" + b"8BIM\x04\x04\0\0\0\0\0\0"))
            new.append((0xEF, bytes(range(40))))
        if new:
            insert_segments(path, new)
    return orientation


def check_source(name, maker, options, frame, orientation, icc_expected):
    """What the source itself must be, so that each case tests what its name says."""
    problems = []
    if maker == "cjpeg":
        if "-sample" in options:
            h, v = (int(n) for n in options[options.index("-sample") + 1].split("x"))
            if frame.sampling[0] != (h, v) or any(s != (1, 1) for s in frame.sampling[1:]):
                problems.append("sampling %r" % frame.sampling)
        if "-grayscale" in options and len(frame.components) != 1:
            problems.append("not greyscale")
        if frame.progressive != ("-progressive" in options):
            problems.append("progressive %r" % frame.progressive)
        if frame.arithmetic != ("-arithmetic" in options):
            problems.append("arithmetic %r" % frame.arithmetic)
        if frame.restart != ("-restart" in options):
            problems.append("restart %r" % frame.restart)
    if "cmyk" in name and (len(frame.components) != 4 or adobe_of(frame) != 0):
        problems.append("not an Adobe CMYK file")
    if "ycck" in name and (len(frame.components) != 4 or adobe_of(frame) != 2):
        problems.append("not an Adobe YCCK file")
    if icc_expected and not icc_of(frame):
        problems.append("no colour profile")
    if "big" in name and sum(1 for m, p in frame.apps() if m == 0xE2) < 2:
        problems.append("the profile fits one segment")
    if orientation != 1 and (exif_orientation(exif_of(frame)) != orientation or exif_of(frame)[1] == 0):
        problems.append("EXIF orientation or thumbnail missing")
    if maker == "pillow" and "dpi" in options and jfif_of(frame) != (1,) + tuple(options["dpi"]):
        problems.append("JFIF density %r" % (jfif_of(frame),))
    if maker == "pillow" and options.get("extras") and not any(m in (0xFE, 0xED, 0xEF) for m, _ in frame.apps()):
        problems.append("no extra segments")
    if frame.precision != 8:
        problems.append("precision %d" % frame.precision)
    return problems


def lossless_eligible(box, orientation, stored_size, imcu):
    """Whether the tile's first block is a whole block of the source: its top-left pixel, as
    stored, is the corner of an iMCU that the orientation turns into the tile's top-left."""
    x, y = box[0], box[1]
    w0, h0 = stored_size
    mw, mh = imcu
    # (stored x, whether the x axis runs backwards, stored y, whether y does)
    sx, rx, sy, ry = {1: (x, 0, y, 0), 2: (w0 - 1 - x, 1, y, 0), 3: (w0 - 1 - x, 1, h0 - 1 - y, 1),
                      4: (x, 0, h0 - 1 - y, 1), 5: (y, 0, x, 0), 6: (y, 0, h0 - 1 - x, 1),
                      7: (w0 - 1 - y, 1, h0 - 1 - x, 1), 8: (w0 - 1 - y, 1, x, 0)}[orientation]
    return (sx + rx) % mw == 0 and (sy + ry) % mh == 0


def check_metadata(tile_frame, source_frame, lossless):
    problems = []
    allowed = set()
    source_icc = icc_of(source_frame)
    if source_icc is not None:
        allowed.add(0xE2)
        if icc_of(tile_frame) != source_icc:
            problems.append("colour profile %s, expected the source's %d bytes" % (
                "missing" if icc_of(tile_frame) is None else "of %d other bytes" % len(icc_of(tile_frame)),
                len(source_icc)))
    source_exif = exif_of(source_frame)
    if source_exif is not None:
        allowed.add(0xE1)
        tile_exif = exif_of(tile_frame)
        if tile_exif is None:
            problems.append("no EXIF")
        else:
            if exif_orientation(tile_exif) not in (None, 1):
                problems.append("EXIF orientation %r" % exif_orientation(tile_exif))
            if tile_exif[1] != 0:
                problems.append("EXIF keeps a second IFD (the thumbnail)")
            if 0x010F in source_exif[0] and tile_exif[0].get(0x010F, (0, 0, b""))[2] != source_exif[0][0x010F][2]:
                problems.append("EXIF lost the Make tag")
    if jfif_of(source_frame) is not None:
        allowed.add(0xE0)
        if jfif_of(tile_frame) is None or jfif_of(tile_frame)[0] != jfif_of(source_frame)[0] or (
                jfif_of(source_frame)[0] != 0 and jfif_of(tile_frame) != jfif_of(source_frame)):
            problems.append("JFIF density %r, expected %r" % (jfif_of(tile_frame), jfif_of(source_frame)))
    elif jfif_of(tile_frame) is not None:
        allowed.add(0xE0)
    if len(source_frame.components) == 4:
        allowed.add(0xEE)
        # A lossless tile holds the source's samples, in the source's colour space; a re-encoded
        # one may be written as plain CMYK or as YCCK.
        if adobe_of(tile_frame) is None or lossless and adobe_of(tile_frame) != adobe_of(source_frame):
            problems.append("Adobe transform %r, expected %r" % (adobe_of(tile_frame), adobe_of(source_frame)))
    elif adobe_of(tile_frame) is not None:
        allowed.add(0xEE)
    for m, p in tile_frame.apps():
        if m not in allowed:
            problems.append("carries segment %02X %r" % (m, p[:12]))
        elif m == 0xE1 and p[:6] != b"Exif\0\0":
            problems.append("carries APP1 %r (XMP?)" % p[:20])
    return problems


def check_frame(tile_frame, source_frame, box, orientation):
    problems = []
    if (tile_frame.width, tile_frame.height) != (box[2], box[3]):
        problems.append("size %dx%d, expected %dx%d" % (tile_frame.width, tile_frame.height, box[2], box[3]))
    if tile_frame.precision != 8 or len(tile_frame.components) != len(source_frame.components):
        problems.append("precision %d, %d components" % (tile_frame.precision, len(tile_frame.components)))
    samplings = [source_frame.sampling]
    tables = [sorted(source_frame.tables)]
    if orientation >= 5:
        samplings.append([(v, h) for h, v in source_frame.sampling])
        tables.append(sorted(transposed_table(t) for t in source_frame.tables))
    if tile_frame.sampling not in samplings:
        problems.append("sampling %r, source %r" % (tile_frame.sampling, source_frame.sampling))
    if sorted(set(tile_frame.tables)) not in [sorted(set(t)) for t in tables]:
        problems.append("quantisation tables are not the source's")
    if tile_frame.arithmetic and not source_frame.arithmetic:
        problems.append("arithmetic coded")
    return problems


# ---- damaged sources ----

FRACTIONAL_FIND = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz", "regressions",
                               "fuzz_jpeg_run", "fractional-sampling.jpg")


def with_sampling(data, factors):
    """`data` with its frame's components' sampling factors (h << 4 | v each) replaced."""
    patched = bytearray(data)
    frame_at = 2  # the segments before the frame, each by its length
    while not (0xC0 <= data[frame_at + 1] <= 0xCF and data[frame_at + 1] not in (0xC4, 0xC8, 0xCC)):
        frame_at += 2 + struct.unpack_from(">H", data, frame_at + 2)[0]
    for index, factor in enumerate(factors):
        patched[frame_at + 11 + 3 * index] = factor
    return bytes(patched)


def kinds_not_cut(workdir, good, full):
    """(name, path, djpeg's complaint or None): each must be refused when it is loaded."""
    data = read(good)
    frame_at = data.index(b"\xff\xc0")
    made = []

    def write(name, content, complaint=None):
        path = os.path.join(workdir, name + ".jpg")
        with open(path, "wb") as f:
            f.write(content)
        made.append((name, path, complaint))

    twelve = bytearray(data)
    twelve[frame_at + 1] = 0xC1
    twelve[frame_at + 4] = 12
    write("twelve-bit", bytes(twelve))
    lossless = bytearray(data)
    lossless[frame_at + 1] = 0xC3
    write("lossless-process", bytes(lossless))
    fractional = "Fractional sampling not implemented yet"
    write("fractional-sampling-find", read(FRACTIONAL_FIND), fractional)
    write("fractional-sampling-3x1-2x1", with_sampling(read(full), [0x31, 0x21, 0x11]), fractional)
    return made


def damaged_sources(workdir, good, restarted):
    """(name, path): each must be refused or cut with nothing written."""
    data = read(good)
    frame_at = data.index(b"\xff\xc0")
    scan_at = data.index(b"\xff\xda")
    scan_start = scan_at + 2 + struct.unpack_from(">H", data, scan_at + 2)[0]
    end = len(data) - 2
    made = []

    def write(name, content):
        path = os.path.join(workdir, name + ".jpg")
        with open(path, "wb") as f:
            f.write(content)
        made.append((name, path))

    dht_at = data.index(b"\xff\xc4")
    write("cut-in-header", data[:dht_at + 20])
    write("cut-in-scan", data[:scan_start + (end - scan_start) * 3 // 5])
    middle = scan_start + (end - scan_start) // 2
    write("bad-huffman-code", data[:middle] + b"\xff\x00" * 16 + data[middle + 32:])
    huge = bytearray(data)
    struct.pack_into(">HH", huge, frame_at + 5, 60000, 60000)
    write("huge-header", bytes(huge))
    restart_data = bytearray(read(restarted))
    markers = [m.start() for m in re.finditer(rb"\xff[\xd0-\xd7]", bytes(restart_data))]
    restart_data[markers[len(markers) // 2] + 1] ^= 0x03  # out of sequence
    write("restart-out-of-order", bytes(restart_data))
    return made


def main():
    args = arguments()
    failures = []
    checked = 0
    lossless_checked = turned_checked = 0
    ours_in_every_cut = theirs_in_every_cut = 0.0
    try:
        with work_folder("tolvek-jpeg-") as (workdir, icc):
            jobs = []
            sources = {}
            for name, extension, width, height, maker, options in SOURCES:
                path = os.path.join(workdir, name + extension)
                orientation = make_source(path, name, width, height, maker, options, workdir, icc)
                frame = Frame(read(path))
                icc_expected = "icc" in name or (maker == "pillow" and "icc" in options)
                problems = check_source(name, maker, options, frame, orientation, icc_expected)
                try:
                    djpeg(path)
                except ValueError as error:
                    problems.append(str(error))
                if problems:
                    failures.append("%s: the source is not what it should be: %s" % (name, "; ".join(problems)))
                    continue
                quality = int(subprocess.run(["identify", "-format", "%Q", path], check=True, capture_output=True,
                                             text=True).stdout.strip() or 90)
                sources[name] = dict(path=path, extension=extension, width=width, height=height, frame=frame,
                                     orientation=orientation, quality=quality)
                for mode, first, second in (ORIENTED_REQUESTS if "o" == name[0] and name[1].isdigit() else REQUESTS):
                    folder = request_folder(workdir, name, mode, first, second)
                    jobs.append((name, mode, first, second, path, folder))
            damaged = damaged_sources(workdir, sources["s420"]["path"], sources["s420-restart"]["path"])
            refused = kinds_not_cut(workdir, sources["s420"]["path"], sources["s444"]["path"])
            for name, path, complaint in [(n, p, None) for n, p in damaged] + refused:
                result = subprocess.run(["djpeg", "-pnm", "-outfile", os.devnull, path], capture_output=True,
                                        text=True, errors="replace")
                if result.returncode == 0 and not result.stderr.strip():
                    failures.append("%s: djpeg reads this source without a word" % name)
                if complaint is not None and complaint not in result.stderr:
                    failures.append("%s: djpeg does not say %r but %r" % (name, complaint, result.stderr.strip()))
                folder = os.path.join(workdir, "damaged-" + name)
                os.mkdir(folder)
                jobs.append((name, "size", 50, 50, path, folder))
            must_refuse = {name for name, _, _ in refused}

            answers = cut_jobs(args.cutter, args.wine, workdir, [(j[1], j[2], j[3], j[4], j[5]) for j in jobs])
            if answers is None:
                return 1
            good = [a for j, a in zip(jobs, answers) if j[0] in sources]
            if good and all(a == "refused" for a in good):
                failures.append("every one of the %d JPEG jobs was refused: this build does not cut JPEG sources"
                                % len(good))
                return 1

            for (name, mode, first, second, path, folder), answer in zip(jobs, answers):
                label = label_of(name, mode, first, second)
                present = sorted(os.listdir(folder))
                if name in must_refuse:
                    if answer != "refused" or present:
                        failures.append("%s: a kind not cut, expected a refusal at the load, got %s and files %r" % (
                            label, answer, present[:4]))
                    continue
                if name not in sources:
                    if not (answer == "refused" or re.fullmatch(r"cut 0 \d+", answer)) or present:
                        failures.append("%s: expected a refusal or nothing cut, got %s and files %r" % (
                            label, answer, present[:4]))
                    continue
                source = sources[name]
                width, height, orientation = source["width"], source["height"], source["orientation"]
                source_frame = source["frame"]
                tiles = planned_tiles(name, source["extension"], width, height, mode, first, second)
                if tiles is None:
                    failures += no_plan_failures(label, answer, present)
                    continue
                if not cut_whole(answer, present, tiles):
                    failures.append("%s: answer %s, files %r, expected %d tiles such as %s" % (
                        label, answer, present[:4], len(tiles), tiles[0][0]))
                    continue
                stored_size = (source_frame.width, source_frame.height)
                smooth_source = orient(djpeg(path), orientation)
                sharp_source = orient(djpeg(path, smooth=False), orientation)
                shown = im_oriented(path, workdir) if len(source_frame.components) != 4 else None
                im_paths = im_tiles(path, source["quality"], orientation, [box for _, box in tiles], workdir)
                ours_in_all = theirs_in_all = 0.0
                upright = None  # the source turned by jpegtran, once a lossless tile needs it
                for (tile, box), im_path in zip(tiles, im_paths):
                    tile_path = os.path.join(folder, tile)
                    where = "%s %s" % (label, tile)
                    x, y, w, h = box
                    checked += 1
                    try:
                        data = read(tile_path)
                        tile_frame = Frame(data)
                        pixels = djpeg(tile_path)
                        sharp = djpeg(tile_path, smooth=False)
                    except (ValueError, struct.error, IndexError) as error:
                        failures.append("%s: not a whole JPEG file: %s" % (where, error))
                        continue
                    problems = check_frame(tile_frame, source_frame, box, orientation)
                    lossless = lossless_eligible(box, orientation, stored_size, source_frame.imcu())
                    problems += check_metadata(tile_frame, source_frame, lossless)
                    if pixels.shape[:2] != (h, w):
                        failures += ["%s: decodes to %r" % (where, pixels.shape)]
                        continue
                    if lossless:
                        lossless_checked += 1
                        turned_checked += orientation != 1
                        expected = sharp_source[y:y + h, x:x + w]
                        error = np.abs(sharp.astype(np.int32) - expected.astype(np.int32))
                        if orientation == 1 and error.max() != 0:
                            problems.append("a lossless tile differs from the source decoded without smoothing "
                                            "(largest error %d, mean %.3f)" % (error.max(), error.mean()))
                        elif orientation != 1 and (error.max() > TURNED_MAX_ERROR or error.mean() > TURNED_MEAN_ERROR):
                            problems.append("a lossless turned tile differs from the source turned (largest error %d, "
                                            "mean %.3f)" % (error.max(), error.mean()))
                        try:
                            if upright is None:
                                upright = jpegtran_upright(read(path), orientation)
                            turned, dx, dy = upright
                            if canonical(data) != canonical(turned, (x - dx, y - dy, w, h)):
                                problems.append("its DCT coefficients are not those of jpegtran %s -crop %dx%d+%d+%d" % (
                                    " ".join(JPEGTRAN_TURNS[orientation] + ["-trim"]), w, h, x - dx, y - dy))
                        except ValueError as error:
                            problems.append(str(error))
                    im_pixels = djpeg(im_path)
                    if im_pixels.shape != pixels.shape:
                        failures.append("%s: ImageMagick's tile is %r, ours %r" % (where, im_pixels.shape, pixels.shape))
                        continue
                    reference = smooth_source[y:y + h, x:x + w]
                    ours, theirs = mae(pixels, reference), mae(im_pixels, reference)
                    if not lossless:
                        ours_in_all += ours * w * h
                        theirs_in_all += theirs * w * h
                        if ours > theirs * TILE_CLOSENESS_SLACK + 0.01:
                            problems.append("re-encoded far further from the source (mean error %.3f) than "
                                            "ImageMagick's tile (%.3f)" % (ours, theirs))
                    if shown is not None:
                        assembled = mae(as_rgb(pixels), shown[y:y + h, x:x + w])
                        own = mae(as_rgb(im_pixels), shown[y:y + h, x:x + w])
                        if assembled > 1.5 * own + ASSEMBLED_SLACK:
                            problems.append("not the oriented picture's place: mean error %.2f against ImageMagick's "
                                            "-auto-orient (its own tile %.2f)" % (assembled, own))
                    failures += ["%s: %s" % (where, p) for p in problems]
                ours_in_every_cut += ours_in_all
                theirs_in_every_cut += theirs_in_all
                if ours_in_all > theirs_in_all * CUT_CLOSENESS_SLACK:
                    failures.append("%s: its re-encoded tiles are further from the source (mean error %.3f a pixel) "
                                    "than ImageMagick's (%.3f)" % (label, ours_in_all / (width * height),
                                                                  theirs_in_all / (width * height)))
                if shown is not None and shown.shape[:2] != (height, width):
                    failures.append("%s: ImageMagick shows the source at %r" % (label, shown.shape))
            if ours_in_every_cut > theirs_in_every_cut:
                failures.append("over every cut, the re-encoded tiles are further from the sources than ImageMagick's")
    finally:
        tell(failures)
    print("%d tiles checked (%d of them lossless, %d of those turned), %d failures; the re-encoded tiles' error "
          "%.3f × ImageMagick's" % (checked, lossless_checked, turned_checked, len(failures),
                                    ours_in_every_cut / max(theirs_in_every_cut, 1e-9)))
    return 1 if failures or checked == 0 or lossless_checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

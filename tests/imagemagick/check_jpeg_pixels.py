#!/usr/bin/env python3
"""Reads JPEG sources through the JPEG reader, and encodes pictures through the JPEG writer
(tests/tools/jpeg_pixels), and checks both with independent readers: djpeg and Pillow.

The reader, on sources written by cjpeg (4:2:0, 4:2:2, 4:4:4, 4:4:0, 4:1:1, grey, progressive,
arithmetic, restart markers; sizes that end inside an iMCU), each under every EXIF orientation 1
to 8, read with plans whose tiles do and do not meet the iMCU grid, with the whole band budget
and with budgets that slice a tile row:
- every band is the tile row's rows, over whole tile columns, the bands of a row side by side
  from its first column to its last, rows from the top;
- every band equals, pixel for pixel, the same rectangle of djpeg's output of the whole file
  (its defaults: ISLOW, fancy upsampling) turned as the orientation says; grey for a grey file;
- the reader gives the source's ICC profile byte for byte;
- a source damaged in its scans serves no band (kTileSourceDamaged at the first), a CMYK one
  none (kTileSourceFailed at the first).

The writer, on pictures of every layout made here:
- Pillow reads each tile at its size; colour is YCbCr 4:2:0, baseline, its quantisation tables
  those of Pillow's own file at the same quality (so the quality is the one asked for), its
  Huffman tables optimised (jpegtran -optimize makes it no smaller);
- grey stays one component; 16-bit samples are rounded to 8 bits; alpha is composed over white;
- the pixels are close to the picture (PSNR at quality 90);
- the ICC profile is kept (Pillow's info["icc_profile"]), also one that takes several markers.
"""
import io
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tile_checks import arguments, for_cutter, work_folder  # noqa: E402
from check_jpeg_tiles import build_exif, djpeg, insert_segments, orient, parse_pnm, photo, read  # noqa: E402

SAMPLINGS = [("s420", ["-sample", "2x2"]), ("s422", ["-sample", "2x1"]), ("s444", ["-sample", "1x1"]),
             ("s440", ["-sample", "1x2"]), ("s411", ["-sample", "4x1"]), ("grey", ["-grayscale"])]
# (name, stored width, height, cjpeg's arguments, orientation)
SOURCES = ([("%s-o%d" % (name, o), 61, 43, args, o) for name, args in SAMPLINGS for o in range(1, 9)] +
           [("progressive-o1", 64, 48, ["-progressive", "-sample", "2x2"], 1),
            ("progressive-o6", 50, 37, ["-progressive", "-sample", "2x1"], 6),
            ("arithmetic-o3", 45, 29, ["-arithmetic"], 3),
            ("restart-o8", 70, 33, ["-restart", "1", "-sample", "2x2"], 8),
            ("aligned-o1", 96, 64, ["-sample", "2x2"], 1),
            ("aligned-o7", 96, 64, ["-sample", "2x2"], 7)])
# (mode, first, second, band budget): tiles off the grid and on it, whole and sliced rows.
PLANS = [("size", 13, 11, 64 << 20), ("size", 13, 11, 1), ("size", 16, 16, 3000), ("blocks", 3, 2, 1),
         ("blocks", 4, 3, 64 << 20)]


def run_jobs(tool, wine, workdir, jobs, paths_at):
    """Has the tool do `jobs` (lists of fields; the fields at `paths_at` of each are paths), from
    one job file; its answers, one a job."""
    job_file = os.path.join(workdir, "jobs.txt")
    paths = [job[i] for job in jobs for i in paths_at(job)]
    named = iter(for_cutter(paths + [job_file], wine))
    with open(job_file, "w") as f:
        for job in jobs:
            fields = list(job)
            for i in paths_at(job):
                fields[i] = next(named)
            f.write("\t".join(str(x) for x in fields) + "\n")
    result = subprocess.run((["wine", tool] if wine else [tool]) + [next(named)], check=True, capture_output=True,
                            text=True)
    answers = [line.strip() for line in result.stdout.splitlines() if line.strip()]
    if len(answers) != len(jobs):
        raise RuntimeError("the tool answered %d jobs of %d: %r" % (len(answers), len(jobs), result.stdout))
    return answers


def paths_of(job):
    return [5, 6] if job[0] == "bands" else [2, 4] + ([3] if job[3] != "-" else [])


def split(extent, mode, requested):
    if mode == "size":
        return [requested] * (extent // requested) + ([extent % requested] if extent % requested else [])
    regular = extent // requested
    return [regular] * (requested - 1) + [regular + extent % requested]


def make_source(path, width, height, args, orientation, seed, icc=None):
    ppm = path + ".ppm"
    pixels = photo(width, height, seed)
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + pixels.tobytes())
    subprocess.run(["cjpeg", *args, *(["-icc", icc] if icc else []), "-outfile", path, ppm], check=True)
    if orientation != 1:
        insert_segments(path, [(0xE1, build_exif(orientation, None))])


def check_bands(label, answer, prefix, shown, mode, first, second):
    """The bands the reader served against djpeg's picture turned upright, `shown`."""
    height, width = shown.shape[:2]
    columns, rows = split(width, mode, first), split(height, mode, second)
    if not answer.startswith("bands"):
        return ["%s: %s" % (label, answer)]
    rects = [tuple(int(v) for v in r.split(",")) for r in answer.split()[1:]]
    failures = []
    expected_row, expected_column = 0, 0
    for index, (left, top, band_width, band_height) in enumerate(rects):
        lefts = [sum(columns[:c]) for c in range(len(columns) + 1)]
        if (top != sum(rows[:expected_row]) or band_height != rows[expected_row] or
                left != lefts[expected_column] or left + band_width not in lefts[expected_column + 1:]):
            return failures + ["%s: band %d at %r is not whole tile columns of the next place" %
                               (label, index, (left, top, band_width, band_height))]
        expected_column = lefts.index(left + band_width)
        if expected_column == len(columns):
            expected_row, expected_column = expected_row + 1, 0
        band = parse_pnm(read("%s-%d.pnm" % (prefix, index)))
        want = shown[top:top + band_height, left:left + band_width]
        if band.shape != want.shape:
            failures.append("%s: band %d is %r, expected %r" % (label, index, band.shape, want.shape))
        elif not np.array_equal(band, want):
            wrong = np.argwhere(np.any(band != want, axis=2))
            failures.append("%s: band %d differs from djpeg's at %d pixels, first at (x %d, y %d) of the band" %
                            (label, index, len(wrong), wrong[0][1], wrong[0][0]))
    if expected_row != len(rows):
        failures.append("%s: the bands end at tile row %d of %d" % (label, expected_row, len(rows)))
    return failures


def reader_checks(tool, wine, workdir, icc):
    jobs, checks = [], []
    for index, (name, width, height, args, orientation) in enumerate(SOURCES):
        path = os.path.join(workdir, name + ".jpg")
        make_source(path, width, height, args, orientation, index, icc if index % 3 == 0 else None)
        shown = orient(djpeg(path), orientation)
        for mode, first, second, budget in PLANS:
            prefix = os.path.join(workdir, "%s-%s-%d-%d-%d" % (name, mode, first, second, budget))
            jobs.append(["bands", mode, first, second, budget, path, prefix])
            checks.append(("%s %s %dx%d budget %d" % (name, mode, first, second, budget), prefix, shown,
                           mode, first, second, index % 3 == 0))
    # A source damaged in its scans, and a CMYK one.
    base = os.path.join(workdir, "s420-o1.jpg")
    data = read(base)
    scan = data.index(b"\xff\xda")
    damaged = os.path.join(workdir, "cut-in-scan.jpg")
    with open(damaged, "wb") as f:
        f.write(data[:scan + (len(data) - scan) // 2])
    from PIL import Image
    cmyk = os.path.join(workdir, "cmyk.jpg")
    Image.fromarray(photo(40, 24, 3)).convert("CMYK").save(cmyk, "JPEG", quality=90)
    for path in (damaged, cmyk):
        jobs.append(["bands", "size", 16, 16, 64 << 20, path, os.path.join(workdir, "refused")])
    answers = run_jobs(tool, wine, workdir, jobs, paths_of)
    failures = []
    profile = read(icc)
    for (label, prefix, shown, mode, first, second, has_icc), answer in zip(checks, answers):
        failures += check_bands(label, answer, prefix, shown, mode, first, second)
        given = read(prefix + ".icc") if os.path.exists(prefix + ".icc") else None
        if given != (profile if has_icc else None):
            failures.append("%s: the reader's profile is %s" % (label, "wrong" if given else "missing"))
    for what, answer, expected in (("damaged", answers[-2], "failed -3 after 0"),
                                   ("CMYK", answers[-1], "failed -1 after 0")):
        if answer != expected:
            failures.append("%s source: %s, expected %s" % (what, answer, expected))
    return failures, len(checks)


def write_pam(path, pixels, wide):
    height, width, depth = pixels.shape
    tuple_type = {1: "GRAYSCALE", 3: "RGB", 4: "RGB_ALPHA"}[depth]
    head = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" % (
        width, height, depth, 65535 if wide else 255, tuple_type)
    with open(path, "wb") as f:
        f.write(head.encode() + (pixels.astype(">u2") if wide else pixels.astype(np.uint8)).tobytes())


def psnr(a, b):
    error = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 99.0 if error == 0 else 10 * np.log10(255.0 ** 2 / error)


def smooth(width, height):
    """A picture without edges or noise, which JPEG at a good quality keeps close."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    picture = np.stack([128 + 90 * np.sin(x / 11.0 + y / 23.0), 128 + 80 * np.cos(x / 17.0 - y / 13.0),
                        60 + 2.5 * x + y], axis=-1)
    return np.clip(picture, 0, 255).astype(np.uint8)


def writer_cases(workdir):
    """(name, PAM fields, the picture a viewer must see, quality, profile or None, PSNR bound)."""
    rgb = smooth(70, 50)
    grey = rgb[:, :, 1:2]
    wide = rgb.astype(np.uint32) * 257 + np.arange(70)[None, :, None] % 200  # low bytes that round
    wide = np.clip(wide, 0, 65535)
    rounded = ((wide * 255 + 32767) // 65535).astype(np.uint8)
    alpha = np.full((50, 70, 1), 128, np.uint8)
    alpha[:, :20] = 255
    alpha[:, 50:] = 0
    over_white = ((rgb.astype(np.uint32) * alpha + 255 * (255 - alpha.astype(np.uint32)) + 127) // 255).astype(np.uint8)
    wide_alpha = alpha.astype(np.uint32) * 257
    # A flat colour, half transparent: over white it is (200 × 128 + 255 × 127) / 255 and so on.
    flat_half = np.broadcast_to(np.array([200, 40, 90, 128], np.uint8), (24, 40, 4)).copy()
    flat_seen = np.broadcast_to(np.array([227, 147, 172], np.uint8), (24, 40, 3)).copy()
    big_icc = os.path.join(workdir, "big.icc")
    with open(big_icc, "wb") as f:
        f.write(read(os.path.join(workdir, "srgb.icc")) + bytes(range(256)) * 600)
    return [
        ("rgb8-q90", rgb, False, rgb, 90, None, 34.0),
        ("rgb8-q90-icc", rgb, False, rgb, 90, os.path.join(workdir, "srgb.icc"), 34.0),
        ("rgb8-q90-big-icc", rgb, False, rgb, 90, big_icc, 34.0),
        ("rgb8-q50", rgb, False, rgb, 50, None, 28.0),
        ("rgb8-q1", rgb, False, rgb, 1, None, 10.0),
        ("rgb8-q100", rgb, False, rgb, 100, None, 40.0),
        ("grey8-q90", grey, False, grey, 90, None, 36.0),
        ("grey16-q90", np.clip(grey.astype(np.uint32) * 257 + 100, 0, 65535), True,
         ((np.clip(grey.astype(np.uint32) * 257 + 100, 0, 65535) * 255 + 32767) // 65535).astype(np.uint8), 90, None,
         36.0),
        ("rgb16-q90", wide, True, rounded, 90, None, 34.0),
        ("rgba8-q90", np.concatenate([rgb, alpha], axis=2), False, over_white, 90, None, 34.0),
        ("rgba16-q90", np.concatenate([wide, wide_alpha], axis=2), True,
         ((rounded.astype(np.uint32) * alpha + 255 * (255 - alpha.astype(np.uint32)) + 127) // 255).astype(np.uint8),
         90, None, 34.0),
        ("rgba8-flat-half", flat_half, False, flat_seen, 90, None, 40.0),
        ("rgba16-flat-half", flat_half.astype(np.uint32) * 257, True, flat_seen, 90, None, 40.0),
        ("noisy-q90", photo(70, 50, 11), False, photo(70, 50, 11), 90, None, 0.0),
        ("one-pixel", rgb[:1, :1], False, rgb[:1, :1], 90, None, 30.0),
    ]


def writer_checks(tool, wine, workdir):
    from PIL import Image, JpegImagePlugin
    cases = writer_cases(workdir)
    jobs = []
    for name, pixels, wide, _, quality, icc, _ in cases:
        pam = os.path.join(workdir, name + ".pam")
        write_pam(pam, pixels, wide)
        jobs.append(["encode", quality, pam, icc or "-", os.path.join(workdir, name + ".jpg")])
    answers = run_jobs(tool, wine, workdir, jobs, paths_of)
    failures = []
    # A flat half-transparent picture: the colour over white, within a JPEG's rounding.
    for (name, pixels, wide, seen, quality, icc, bound), answer in zip(cases, answers):
        if answer != "written":
            failures.append("%s: %s" % (name, answer))
            continue
        path = os.path.join(workdir, name + ".jpg")
        data = read(path)
        image = Image.open(io.BytesIO(data))
        image.load()
        grey = seen.shape[2] == 1
        height, width = seen.shape[:2]
        if image.size != (width, height) or image.mode != ("L" if grey else "RGB"):
            failures.append("%s: Pillow reads %s %r" % (name, image.mode, image.size))
            continue
        if image.layers != (1 if grey else 3):
            failures.append("%s: not %d components" % (name, 1 if grey else 3))
        if not grey and JpegImagePlugin.get_sampling(image) != 2:
            failures.append("%s: sampling %d, not 4:2:0" % (name, JpegImagePlugin.get_sampling(image)))
        if image.info.get("progressive") or image.info.get("progression") or data[:2] != b"\xff\xd8" or \
                b"\xff\xc0" not in data:
            failures.append("%s: not baseline" % name)
        own = io.BytesIO()
        Image.fromarray(seen[:, :, 0] if grey else seen).save(own, "JPEG", quality=quality, subsampling=2)
        if Image.open(io.BytesIO(own.getvalue())).quantization != image.quantization:
            failures.append("%s: quantisation tables are not quality %d's" % (name, quality))
        optimised = subprocess.run(["jpegtran", "-copy", "all", "-optimize"], input=data, capture_output=True,
                                   check=True).stdout
        if len(optimised) < len(data):
            failures.append("%s: Huffman tables not optimised (%d bytes, %d optimised)" %
                            (name, len(data), len(optimised)))
        got = np.asarray(image).reshape(seen.shape)
        # As close as Pillow's own file of the same picture at the same settings, and within the
        # case's bound.
        pillow = np.asarray(Image.open(io.BytesIO(own.getvalue()))).reshape(seen.shape)
        if psnr(got, seen) < bound or psnr(got, seen) < psnr(pillow, seen) - 0.5:
            failures.append("%s: PSNR %.1f dB, below %.1f (Pillow's %.1f)" %
                            (name, psnr(got, seen), bound, psnr(pillow, seen)))
        if name in ("rgba8-q90", "rgba16-q90"):
            # Where alpha is 0 the tile is white, but for the ringing of the edge at x = 50.
            clear = got[:, 58:].astype(int)
            if np.abs(clear - 255).max() > 8 or clear.mean() < 253:
                failures.append("%s: transparent pixels are not white (%d off)" %
                                (name, np.abs(got[:, 58:].astype(int) - 255).max()))
        if "flat-half" in name and np.abs(got.astype(int) - seen).max() > 1:
            failures.append("%s: the colour over white is %r, not %r" % (name, got[0, 0], seen[0, 0]))
        want_icc = read(icc) if icc else None
        if image.info.get("icc_profile") != want_icc:
            failures.append("%s: ICC profile %s" % (name, "missing or changed" if want_icc else "unexpected"))
    return failures, len(cases)


def main():
    args = arguments()
    with work_folder("tolvek-jpeg-pixels-") as (workdir, icc):
        reader_failures, bands = reader_checks(args.cutter, args.wine, workdir, icc)
        writer_failures, tiles = writer_checks(args.cutter, args.wine, workdir)
    failures = reader_failures + writer_failures
    for failure in failures:
        print("FAIL", failure)
    print("%d band reads and %d encoded tiles checked, %d failures" % (bands, tiles, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Cuts PNG sources of every colour type and bit depth (written by ImageMagick and Pillow) as a
run does, and checks every tile: its name, its format (same depth and colour type, not
interlaced), the chunks it carries (PLTE, tRNS, gAMA, cHRM, sRGB, iCCP, sBIT, pHYs, bKGD exactly as
the source's, nothing else but the image data), and its pixels, read back by ImageMagick at 16
bits a sample and by Pillow where it reads the depth without narrowing it.

Then damaged sources: a bad CRC in the header, a decompression bomb, both refused at the load; a bad CRC in the last image data, a stream cut short, image data
spoiled in the middle behind valid CRCs and a bad CRC in an ancillary chunk, which the run
refuses before its first tile: no tile at all, every one counted unsaved.
"""
import os
import shutil
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tile_checks import (arguments, cut_jobs, cut_whole, label_of, no_plan_failures, planned_tiles,  # noqa: E402
                         request_folder, tell, work_folder)

NOISE = ["xc:", "+noise", "Random"]
GREY = NOISE + ["-colorspace", "gray"]
ALPHA = ["(", "-size", "{size}", "-seed", "9", "xc:", "+noise", "Random", "-colorspace", "gray", ")",
         "-alpha", "off", "-compose", "CopyOpacity", "-composite"]


def im(depth, color_type, *extra):
    return ["-define", "png:bit-depth=%d" % depth, "-define", "png:color-type=%d" % color_type, *extra]


# (name, width, height, how: ("im", arguments) or ("pillow", mode, options), depth, colour type)
SOURCES = [
    ("grey1", 37, 23, ("im", GREY + im(1, 0)), 1, 0),
    ("grey2", 37, 23, ("im", GREY + im(2, 0)), 2, 0),
    ("grey4", 33, 19, ("im", GREY + im(4, 0)), 4, 0),
    ("grey8", 33, 19, ("im", GREY + im(8, 0)), 8, 0),
    ("grey16", 37, 23, ("im", GREY + ["-depth", "16"] + im(16, 0)), 16, 0),
    ("rgb8", 37, 23, ("im", NOISE + im(8, 2)), 8, 2),
    ("rgb16", 33, 19, ("im", NOISE + ["-depth", "16"] + im(16, 2)), 16, 2),
    ("pal1", 37, 23, ("pillow", "P", {"colors": 2, "bits": 1}), 1, 3),
    ("pal2", 33, 19, ("pillow", "P", {"colors": 4, "bits": 2}), 2, 3),
    ("pal4", 37, 23, ("pillow", "P", {"colors": 16, "bits": 4}), 4, 3),
    ("pal8", 33, 19, ("pillow", "P", {"colors": 200}), 8, 3),
    ("ga8", 37, 23, ("im", GREY + ALPHA + im(8, 4)), 8, 4),
    ("ga16", 33, 19, ("im", GREY + ALPHA + ["-depth", "16"] + im(16, 4)), 16, 4),
    ("rgba8", 37, 23, ("im", NOISE + ALPHA + im(8, 6)), 8, 6),
    ("rgba16", 33, 19, ("im", NOISE + ALPHA + ["-depth", "16"] + im(16, 6)), 16, 6),
    # Interlaced (Adam7): decoded whole.
    ("rgb8-adam7", 37, 23, ("im", NOISE + im(8, 2, "-interlace", "PNG")), 8, 2),
    ("grey16-adam7", 33, 19, ("im", GREY + ["-depth", "16"] + im(16, 0, "-interlace", "PNG")), 16, 0),
    ("grey2-adam7", 37, 23, ("im", GREY + im(2, 0, "-interlace", "PNG")), 2, 0),
    ("pal8-adam7", 37, 23, ("im", NOISE + ["-colors", "16", "-type", "Palette", "-interlace", "PNG"]), 8, 3),
    # Transparency: palette alphas, a grey key, a colour key.
    ("pal4-trns", 37, 23, ("pillow", "P", {"colors": 16, "bits": 4, "trns": True}), 4, 3),
    ("grey8-trns", 33, 19, ("pillow", "L", {"transparency": 7}), 8, 0),
    ("rgb8-trns", 33, 19, ("pillow", "RGB", {"transparency": (1, 2, 3)}), 8, 2),
    # Colour information: a profile; gamma, chromaticities and pixel size; sRGB; significant bits.
    ("rgb8-iccp", 33, 19, ("pillow", "RGB", {"icc": True}), 8, 2),
    ("rgb8-gama", 37, 23, ("pillow", "RGB", {"dpi": (72, 96), "gama": 45455,
                                             "chrm": (31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)}), 8, 2),
    ("rgba8-srgb-sbit", 33, 19, ("pillow", "RGBA", {"srgb": 1, "sbit": b"\x05\x06\x05\x08"}), 8, 6),
    # A one-pixel-high image, and one whose last column is one pixel wide in every request below.
    ("rgb8-flat", 65, 1, ("im", NOISE + im(8, 2)), 8, 2),
]
REQUESTS = [("size", 16, 7), ("size", 3, 5), ("blocks", 3, 2), ("size", 32, 100)]
CARRIED = {b"PLTE", b"tRNS", b"gAMA", b"cHRM", b"sRGB", b"iCCP", b"sBIT", b"pHYs", b"bKGD"}


def chunks(path):
    """The chunks of a PNG file, (type, data) in order; checks the signature and every CRC."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    found, at = [], 8
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack_from(">I", data, at + 8 + length)
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in %s" % kind)
        found.append((kind, body))
        at += 12 + length
    if found[-1][0] != b"IEND":
        raise ValueError("no IEND at the end")
    return found


def with_chunk(chunk_list, kind, body, before):
    out = []
    for k, b in chunk_list:
        if k == before:
            out.append((kind, body))
        out.append((k, b))
    return out


def write_chunks(path, chunk_list):
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        for kind, body in chunk_list:
            f.write(struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body)))


def make_source(path, width, height, how, icc):
    if how[0] == "im":
        args = [a.replace("{size}", "%dx%d" % (width, height)) for a in how[1]]
        subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-seed", "3", *args, "PNG:" + path],
                       check=True)
        return
    from PIL import Image
    _, mode, options = how
    noise = Image.effect_noise((width, height), 90).convert("RGB")
    noise = Image.merge("RGB", [noise.split()[0], noise.rotate(90, expand=False).split()[0],
                                noise.transpose(Image.FLIP_LEFT_RIGHT).split()[0]])
    save = {}
    if mode == "P":
        image = noise.quantize(colors=options["colors"])
        if "bits" in options:
            save["bits"] = options["bits"]
        if options.get("trns"):
            save["transparency"] = bytes((i * 17) % 256 for i in range(options["colors"]))
    elif mode == "L":
        image = noise.convert("L")
    else:
        image = noise.convert(mode)
    if "dpi" in options:
        save["dpi"] = options["dpi"]
    if "transparency" in options:
        save["transparency"] = options["transparency"]
    if options.get("icc"):
        with open(icc, "rb") as f:
            save["icc_profile"] = f.read()
    image.save(path, "PNG", **save)
    extra = []
    if "gama" in options:
        extra.append((b"gAMA", struct.pack(">I", options["gama"])))
    if "chrm" in options:
        extra.append((b"cHRM", struct.pack(">8I", *options["chrm"])))
    if "srgb" in options:
        extra.append((b"sRGB", bytes([options["srgb"]])))
    if "sbit" in options:
        extra.append((b"sBIT", options["sbit"]))
    if extra:
        found = chunks(path)
        for kind, body in extra:
            found = with_chunk(found, kind, body, b"IDAT")
        write_chunks(path, found)


def pixels_im(paths, workdir):
    """Each image's pixels as ImageMagick reads them at 16 bits a sample, RGBA, in one call."""
    # ImageMagick reads "name[01]" as a frame selection: it is handed plain names.
    plain = []
    for index, path in enumerate(paths):
        plain.append(os.path.join(workdir, "plain-%d.png" % index))
        shutil.copyfile(path, plain[-1])
    out = []
    for start in range(0, len(plain), 200):
        part = plain[start:start + 200]
        sizes = subprocess.run(["identify", "-format", "%w %h\n", *part], check=True, capture_output=True,
                               text=True).stdout.split()
        data = subprocess.run(["convert", *part, "-depth", "16", "rgba:-"], check=True, capture_output=True).stdout
        at = 0
        for i in range(len(part)):
            count = int(sizes[2 * i]) * int(sizes[2 * i + 1]) * 8
            out.append(data[at:at + count])
            at += count
    for path in plain:
        os.remove(path)
    return out


def crop_rgba(whole, width, box):
    left, top, w, h = box
    return b"".join(whole[((top + y) * width + left) * 8:((top + y) * width + left + w) * 8] for y in range(h))


def pillow_reads_whole(depth, color_type):
    """Pillow narrows 16-bit colour and grey + alpha samples to 8 bits; every other kind it reads whole."""
    return not (depth == 16 and color_type in (2, 4, 6))


def pixels_pillow(path, crop=None):
    from PIL import Image
    with Image.open(path) as image:
        image.load()
        region = image.crop(crop) if crop else image
        palette = image.getpalette() if image.mode == "P" else None
        return image.mode, region.tobytes(), palette


def check_source_kind(path, depth, color_type, interlaced):
    ihdr = chunks(path)[0][1]
    return ihdr[8] == depth and ihdr[9] == color_type and ihdr[12] == (1 if interlaced else 0)


def check_tile(tile, tile_rgba, source, source_rgba, source_width, source_chunks, box, depth, color_type):
    """Problems with one tile, as texts."""
    problems = []
    left, top, width, height = box
    try:
        found = chunks(tile)
    except (ValueError, struct.error) as error:
        return ["not a whole PNG file: %s" % error]
    ihdr = found[0][1]
    w, h, d, c, _, _, interlace = struct.unpack(">IIBBBBB", ihdr)
    if (w, h, d, c, interlace) != (width, height, depth, color_type, 0):
        problems.append("header %r, expected %r" % ((w, h, d, c, interlace), (width, height, depth, color_type, 0)))
    kept = [(k, b) for k, b in source_chunks if k in CARRIED]
    carried = [(k, b) for k, b in found if k not in (b"IHDR", b"IDAT", b"IEND")]
    if sorted(carried) != sorted(kept):
        problems.append("chunks %r, expected %r" % ([k for k, _ in carried], [k for k, _ in kept]))
    if tile_rgba != crop_rgba(source_rgba, source_width, box):
        problems.append("ImageMagick reads other pixels")
    if pillow_reads_whole(depth, color_type):
        mode, tile_bytes, tile_palette = pixels_pillow(tile)
        source_mode, source_bytes, source_palette = pixels_pillow(source, (left, top, left + width, top + height))
        if (mode, tile_bytes, tile_palette) != (source_mode, source_bytes, source_palette):
            problems.append("Pillow reads other pixels (%s, source %s)" % (mode, source_mode))
    return problems


def damaged_sources(workdir, good):
    """(name, path, expected): "refused" at the load, or "none" for a run that writes no tile."""
    found = chunks(good)
    made = []

    def write(name, chunk_list=None, raw=None):
        path = os.path.join(workdir, name + ".png")
        if raw is not None:
            with open(path, "wb") as f:
                f.write(raw)
        else:
            write_chunks(path, chunk_list)
        return path

    with open(good, "rb") as f:
        data = f.read()
    # The IHDR's CRC broken: the first chunk.
    made.append(("crc-start", write("crc-start", raw=data[:29] + bytes([data[29] ^ 0xFF]) + data[30:]), "refused"))
    # A header promising 60000 × 60000 RGBA pixels in a file of a few hundred bytes.
    bomb_ihdr = struct.pack(">IIBBBBB", 60000, 60000, 8, 6, 0, 0, 0)
    bomb_idat = zlib.compress(b"\x00" * 4096)
    made.append(("bomb", write("bomb", [(b"IHDR", bomb_ihdr), (b"IDAT", bomb_idat), (b"IEND", b"")]), "refused"))
    # The image data split into one chunk per few rows, the last one's CRC broken: found by the
    # verification before the first tile, not only when the last band is decoded.
    stream = b"".join(body for kind, body in found if kind == b"IDAT")
    pieces = [stream[i:i + 64] for i in range(0, len(stream), 64)]
    head = [(k, b) for k, b in found if k not in (b"IDAT", b"IEND")]
    split_chunks = head + [(b"IDAT", piece) for piece in pieces] + [(b"IEND", b"")]
    path = write("crc-end", split_chunks)
    with open(path, "r+b") as f:
        content = bytearray(f.read())
        at = len(content) - 12 - 4  # the CRC of the last IDAT, before the 12-byte IEND
        content[at] ^= 0xFF
        f.seek(0)
        f.write(content)
    made.append(("crc-end", path, "none"))
    # The image data cut short in the middle: the file ends there.
    cut = write("truncated", split_chunks)
    size = os.path.getsize(cut)
    with open(cut, "r+b") as f:
        f.truncate(size * 2 // 3)
    made.append(("truncated", cut, "none"))
    # A byte of the image data in the middle spoiled, every CRC right: only the zlib stream
    # (its Adler-32, or deflate itself) gives it away.
    middle = len(pieces) // 2
    spoiled_piece = bytearray(pieces[middle])
    spoiled_piece[len(spoiled_piece) // 2] ^= 0x10
    spoiled = [(b"IDAT", bytes(spoiled_piece)) if i == middle else (b"IDAT", piece) for i, piece in enumerate(pieces)]
    made.append(("spoiled", write("spoiled", head + spoiled + [(b"IEND", b"")]), "none"))
    # A text chunk whose CRC is wrong.
    text = write("crc-ancillary", head[:1] + [(b"tEXt", b"Comment\x00x")] + head[1:] + [(b"IDAT", stream), (b"IEND", b"")])
    with open(text, "r+b") as f:
        content = bytearray(f.read())
        at = 8 + 25 + 8 + 9  # the CRC of the text chunk, right after IHDR
        content[at] ^= 0xFF
        f.seek(0)
        f.write(content)
    made.append(("crc-ancillary", text, "none"))
    return made


def main():
    args = arguments()
    failures = []
    checked = 0
    with work_folder("tolvek-png-") as (workdir, icc):
        jobs = []
        for name, width, height, how, depth, color_type in SOURCES:
            source = os.path.join(workdir, name + ".png")
            make_source(source, width, height, how, icc)
            promised = {"trns": b"tRNS", "iccp": b"iCCP", "gama": b"gAMA", "srgb": b"sRGB", "sbit": b"sBIT"}
            kinds = {kind for kind, _ in chunks(source)}
            missing = [k for word, k in promised.items() if word in name.split("-") + name.split("-")[-1:] and k not in kinds]
            if "sbit" in name and b"sBIT" not in kinds or "gama" in name and not {b"cHRM", b"pHYs"} <= kinds:
                missing.append("the chunks its name promises")
            if missing:
                failures.append("%s: the source lacks %r" % (name, missing))
            if not check_source_kind(source, depth, color_type, "adam7" in name):
                failures.append("%s: the source was not written as depth %d, colour type %d" % (name, depth, color_type))
                continue
            for mode, first, second in REQUESTS:
                folder = request_folder(workdir, name, mode, first, second)
                jobs.append((name, width, height, depth, color_type, source, mode, first, second, folder, None))
        for name, path, expected in damaged_sources(workdir, os.path.join(workdir, "rgb8.png")):
            folder = os.path.join(workdir, "damaged-" + name)
            os.mkdir(folder)
            jobs.append((name, 37, 23, 8, 2, path, "size", 16, 2, folder, expected))

        answers = cut_jobs(args.cutter, args.wine, workdir, [(j[6], j[7], j[8], j[5], j[9]) for j in jobs])
        if answers is None:
            return 1

        for job, answer in zip(jobs, answers):
            name, width, height, depth, color_type, source, mode, first, second, folder, expected = job
            label = label_of(name, mode, first, second)
            present = sorted(os.listdir(folder))
            if expected == "refused":
                if answer != "refused" or present:
                    failures.append("%s: expected a refusal, got %s and %d files" % (label, answer, len(present)))
                continue
            names = planned_tiles(name, ".png", width, height, mode, first, second)
            if names is None:
                failures += no_plan_failures(label, answer, present)
                continue
            total = len(names)
            if expected == "none":
                if answer != "cut 0 %d" % total or present:
                    failures.append("%s: expected no tile, got %s and files %r" % (label, answer, present))
                continue
            elif not cut_whole(answer, present, names):
                failures.append("%s: answer %s, %d files of %d" % (label, answer, len(present), total))
                continue
            source_chunks = chunks(source) if expected is None else chunks(os.path.join(workdir, "rgb8.png"))
            reference = source if expected is None else os.path.join(workdir, "rgb8.png")
            tiles = [os.path.join(folder, tile) for tile, _ in names]
            source_rgba, *tile_rgba = pixels_im([reference] + tiles, workdir)
            for (tile, box), rgba in zip(names, tile_rgba):
                problems = check_tile(os.path.join(folder, tile), rgba, reference, source_rgba, width, source_chunks,
                                      box, depth, color_type)
                failures += ["%s %s: %s" % (label, tile, p) for p in problems]
                checked += 1
    tell(failures)
    print("%d tiles checked, %d failures" % (checked, len(failures)))
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

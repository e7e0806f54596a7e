#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses into fuzz/corpus/<harness>/.

The files are small and made byte by byte here, the same on every run: bitmaps with every
header kind the reader knows (plain, with masks, V3, V4, V5 with a profile), cut short or
refused; small JPEG files of every kind, written by cjpeg, Pillow and ImageMagick (which
must be installed: scripts/install-deps.sh), and damaged copies; command lines of quoted paths naming the batch harness's fixture files; settings
files; numeric field texts. Run it again after changing it and commit what it wrote:

    python3 fuzz/make_corpus.py
"""

import os
import shutil
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

INFO_SIZES = {"core": 12, "plain": 40, "masks": 40, "alpha": 40, "v3": 56, "v4": 108, "v5": 124}
MASK_BYTES = {"masks": 12, "alpha": 16}


def bmp(width, height, bits=24, kind="plain", compression=None, gap=0, truncate=0, seed=0, profile=b"",
        offset_delta=0):
    """A BMP file: 14-byte file header, info header, masks, gap bytes, profile, pixel rows."""
    info_size = INFO_SIZES[kind]
    if compression is None:
        compression = {"masks": 3, "alpha": 6}.get(kind, 3 if kind in ("v3", "v4", "v5") and bits == 32 else 0)
    bytes_per_pixel = max(bits // 8, 1)
    stride = (abs(width) * bytes_per_pixel + 3) // 4 * 4
    rows = abs(height)
    header_end = 14 + info_size + MASK_BYTES.get(kind, 0)
    pixel_offset = header_end + gap + len(profile) + offset_delta

    info = bytearray(info_size)
    struct.pack_into("<I", info, 0, info_size)
    if kind == "core":
        struct.pack_into("<HHHH", info, 4, width & 0xFFFF, height & 0xFFFF, 1, bits)
    else:
        struct.pack_into("<iiHHII", info, 4, width, height, 1, bits, compression, stride * rows)
        struct.pack_into("<ii", info, 24, 3780, 2835)
        if info_size >= 52:
            struct.pack_into("<III", info, 40, 0x00FF0000, 0x0000FF00, 0x000000FF)
        if info_size >= 56:
            struct.pack_into("<I", info, 52, 0xFF000000)
        if info_size >= 108:
            struct.pack_into("<I", info, 56, 0x73524742)  # 'sRGB'
        if info_size >= 124 and profile:
            struct.pack_into("<I", info, 56, 0x4D424544)  # 'MBED'
            struct.pack_into("<II", info, 112, info_size + MASK_BYTES.get(kind, 0) + gap, len(profile))
    masks = b""
    if kind in MASK_BYTES:
        masks = struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)[: MASK_BYTES[kind]]

    pixels = bytearray()
    for row in range(rows):
        line = bytearray()
        for x in range(abs(width)):
            for c in range(bytes_per_pixel):
                line.append((x * 7 + row * 31 + c * 101 + seed * 17) & 0xFF)
        line.extend(b"\xEE" * (stride - len(line)))
        pixels.extend(line)

    body = bytes(info) + masks + bytes((0xA0 + i % 7) for i in range(gap)) + profile
    file_size = 14 + len(body) + len(pixels)
    data = b"BM" + struct.pack("<IHHI", file_size, 0, 0, pixel_offset) + body + bytes(pixels)
    return data[: len(data) - truncate] if truncate else data


def write(harness, name, data):
    folder = os.path.join(CORPUS, harness)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("cp932")
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def bitmap_load():
    h = "fuzz_bitmap_load"
    write(h, "plain-24-13x7.bmp", bmp(13, 7))
    write(h, "plain-32-5x4.bmp", bmp(5, 4, 32, seed=1))
    write(h, "masks-32-6x3.bmp", bmp(6, 3, 32, "masks"))
    write(h, "alpha-32-6x3.bmp", bmp(6, 3, 32, "alpha"))
    write(h, "v3-32-4x4.bmp", bmp(4, 4, 32, "v3"))
    write(h, "v4-24-9x5.bmp", bmp(9, 5, 24, "v4"))
    write(h, "v5-32-8x6.bmp", bmp(8, 6, 32, "v5"))
    write(h, "v5-24-profile-7x3.bmp", bmp(7, 3, 24, "v5", profile=bytes(range(16))))
    write(h, "gap-24-7x3.bmp", bmp(7, 3, gap=10))
    write(h, "wide-24-200x1.bmp", bmp(200, 1))
    write(h, "tall-24-1x40.bmp", bmp(1, 40))
    write(h, "one-24-1x1.bmp", bmp(1, 1))
    write(h, "topdown-24-5x4.bmp", bmp(5, -4))
    write(h, "truncated-24-13x7.bmp", bmp(13, 7, truncate=3))
    write(h, "header-only-24-13x7.bmp", bmp(13, 7)[:54])
    write(h, "offset-inside-header.bmp", bmp(4, 2, offset_delta=-2))
    write(h, "offset-past-end.bmp", bmp(4, 2, offset_delta=200))
    write(h, "rle8.bmp", bmp(4, 2, 8, compression=1))
    write(h, "bits16.bmp", bmp(4, 2, 16))
    write(h, "core-24.bmp", bmp(4, 2, 24, "core"))
    write(h, "masks-24.bmp", bmp(4, 2, 24, "masks"))
    write(h, "short.bmp", b"BM" + bytes(20))


def tile_cut():
    # The harness's records: 13 x 7 at 24 bits (40-byte header) and at 32 bits (V5).
    h = "fuzz_tile_cut"
    write(h, "plain-24-13x7.bmp", bmp(13, 7))
    write(h, "v5-32-13x7.bmp", bmp(13, 7, 32, "v5", seed=3))
    write(h, "masks-32-13x7.bmp", bmp(13, 7, 32, "masks", seed=2))
    write(h, "alpha-32-13x7.bmp", bmp(13, 7, 32, "alpha", seed=4))
    write(h, "v4-24-gap-13x7.bmp", bmp(13, 7, 24, "v4", gap=9, seed=5))
    write(h, "v5-24-profile-13x7.bmp", bmp(13, 7, 24, "v5", profile=bytes(range(32)), seed=6))
    write(h, "truncated-24-13x7.bmp", bmp(13, 7, truncate=1))
    write(h, "taller-24-13x8.bmp", bmp(13, 8))
    write(h, "topdown-24-13x7.bmp", bmp(13, -7))
    write(h, "bits16-13x7.bmp", bmp(13, 7, 16))
    write(h, "header-only-24-13x7.bmp", bmp(13, 7)[:54])


def bmp_reader():
    # Every kind the judge takes, read as pixels; the last bytes choose plan and band budget.
    h = "fuzz_bmp_reader"

    def with_masks(data, *masks):
        data = bytearray(data)
        struct.pack_into("<" + "I" * len(masks), data, 54, *masks)
        return bytes(data)

    def profile_after_pixels(width, height, bits, profile):
        data = bytearray(bmp(width, height, bits, "v5"))
        struct.pack_into("<I", data, 14 + 56, 0x4D424544)  # 'MBED'
        struct.pack_into("<II", data, 14 + 112, len(data) - 14, len(profile))
        return bytes(data) + profile

    write(h, "plain-24-13x7.bmp", bmp(13, 7))
    write(h, "plain-32-5x4.bmp", bmp(5, 4, 32, seed=1))
    write(h, "topdown-32-9x5.bmp", bmp(9, -5, 32, seed=2))
    write(h, "masks-32-6x3.bmp", bmp(6, 3, 32, "masks"))
    write(h, "alpha-32-6x3.bmp", bmp(6, 3, 32, "alpha", seed=3))
    write(h, "v3-32-4x4.bmp", bmp(4, 4, 32, "v3"))
    write(h, "v4-32-rgb-7x3.bmp", bmp(7, 3, 32, "v4", compression=0, seed=4))
    write(h, "v5-32-8x6.bmp", bmp(8, 6, 32, "v5"))
    write(h, "v5-24-profile-7x3.bmp", bmp(7, 3, 24, "v5", profile=bytes(range(16))))
    write(h, "v5-32-profile-after-5x4.bmp", profile_after_pixels(5, 4, 32, bytes(range(40))))
    write(h, "rgba-masks-32-6x3.bmp", with_masks(bmp(6, 3, 32, "alpha", seed=5), 0xFF, 0xFF00, 0xFF0000, 0xFF000000))
    write(h, "ten-bit-masks-32-5x2.bmp", with_masks(bmp(5, 2, 32, "masks", seed=6), 0x3FF00000, 0x000FFC00, 0x000003FF))
    write(h, "odd-24-3x5.bmp", bmp(3, 5, seed=7))
    write(h, "truncated-24-13x7.bmp", bmp(13, 7, truncate=3))


def batch_list():
    # The harness's folder holds a.bmp, b.bmp, v4.BMP, masked.bmp (13 x 7), c.bmp (1 x 1),
    # short.bmp (cut short) and photo.jpg.
    h = "fuzz_batch_list"
    write(h, "two.txt", '"a.bmp" "b.bmp"')
    write(h, "all.txt", '"a.bmp" "b.bmp" "v4.BMP" "masked.bmp" "c.bmp" "short.bmp" "photo.jpg"')
    write(h, "adjacent.txt", '"a.bmp""masked.bmp"')
    write(h, "program-first.txt", 'tolvek.exe "a.bmp"  "missing.bmp" "v4.BMP"')
    write(h, "empty-pair.txt", '"a.bmp" "" "b.bmp"')
    write(h, "unclosed.txt", '"a.bmp" "b.bmp')
    write(h, "ends-with-quote.txt", '"b.bmp" "')
    write(h, "folders.txt", '"C:\\images\\a.bmp" "/tmp/x/b.bmp" "..\\a.bmp"')
    write(h, "long.txt", '"' + "x" * 300 + '.bmp" "a.bmp"')
    write(h, "cp932.txt", b'"\x95\x5c.bmp" "\x83\x5c\x83\x74\x83\x67.bmp" "a.bmp"')
    write(h, "extensions.txt", '"a.BMP" "a.bmpx" "x.jpeg" "x.JPE" "x.jpg" "noext"')
    write(h, "bare.txt", 'a.bmp b.bmp\tv4.BMP  masked.bmp ')
    write(h, "bare-and-quoted.txt", 'tolvek.exe a.bmp "with space.bmp" b.bmp"v4.BMP"masked.bmp /x photo.jpg')
    write(h, "bare-shell-characters.txt", 'r&d.bmp (1).bmp a,b.bmp a;b.bmp "" a.bmp')
    write(h, "bare-cp932.txt", b'\x95\x5c\x8e\xa6.bmp \x83\x5c.bmp a.bmp "b.bmp')
    write(h, "bare-long.txt", "y" * 300 + ".bmp a.bmp")


def settings_reader():
    h = "fuzz_settings_reader"
    crlf = "\r\n"
    write(h, "saved.ini", crlf.join(["[PARAM]", "DEVW=100", "DEVH=100", "DEVX=2", "DEVY=2", "MODE=0", "DIR=0",
                                     "SAVE=", ""]))
    write(h, "lf.ini", "\n".join(["[PARAM]", "DEVW=640", "DEVH=480", "MODE=1", "DIR=2", "SAVE=C:\\写真\\表", ""]))
    write(h, "other-sections.ini", crlf.join(["; tolvek", "[FIRST]", "DEVW=1", "[PARAM]", "DEVW=640", "COLOR=red",
                                              "[LAST]", "SAVE=x"]))
    write(h, "quotes.ini", crlf.join(["[PARAM]", "SAVE=\"D:\\with space\\\"", "DEVW='12'", "DEVH=\"7\""]))
    write(h, "numbers.ini", crlf.join(["[param]", "devw=-5", "DEVH=0x10", "DEVX=4294967301", "DEVY=+3", "MODE= 1 ",
                                       "DIR=0b10", "SAVE=  padded  "]))
    write(h, "duplicates.ini", crlf.join(["[PARAM]", "DEVW=1", "DEVW=2", "[PARAM]", "DEVW=3", "DEVH"]))
    write(h, "no-section.ini", "DEVW=5\rDEVH=6\r")
    write(h, "blanks.ini", " [ PARAM ] \t\r\n  DEVW  =  77  \r\n\x1a\r\nSAVE\r\n")
    write(h, "no-ending.ini", "[PARAM]\r\nSAVE=last")
    write(h, "brackets.ini", b"[\x81]]\r\n[PARAM]x\r\nSAVE=[a]\r\n[\x83\x5c]\r\nkey=\x83\x5c\r\n")
    write(h, "empty.ini", b"")


def numeric_field():
    h = "fuzz_numeric_field"
    for name, text in [("one", "1"), ("hundred", "100"), ("largest", "2147483647"), ("too-large", "2147483648"),
                       ("zero", "0"), ("empty", ""), ("leading-zeros", "0" * 30 + "1"), ("letters", "12a"),
                       ("negative", "-5"), ("blank", " 5"), ("wraps", "4294967301"),
                       ("full-width", "１２")]:
        write(h, name + ".txt", text)


def png(width, height, depth, color_type, extra=(), truncate=0, seed=0):
    """A PNG file: IHDR, the extra chunks, rows of every filter type in one IDAT, IEND."""
    samples = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]
    row_bytes = (width * samples * depth + 7) // 8
    raw = bytearray()
    for row in range(height):
        raw.append(row % 5)
        raw.extend((x * 13 + row * 29 + seed * 7) & (0x0F if color_type == 3 and depth == 8 else 0xFF)
                   for x in range(row_bytes))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0))
    for kind, body in extra:
        data += chunk(kind, body)
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    return data[: len(data) - truncate] if truncate else data


def png_run(h="fuzz_png_run"):
    palette = (b"PLTE", bytes(range(48)))
    for depth, color_type in [(1, 0), (2, 0), (4, 0), (8, 0), (16, 0), (8, 2), (16, 2), (8, 4), (16, 4), (8, 6),
                              (16, 6)]:
        write(h, "type%d-depth%d-13x7.png" % (color_type, depth), png(13, 7, depth, color_type))
    for depth in (1, 2, 4, 8):
        write(h, "palette-depth%d-13x7.png" % depth, png(13, 7, depth, 3, [palette]))
    write(h, "palette-trns-gama-phys-9x5.png",
          png(9, 5, 4, 3, [(b"gAMA", struct.pack(">I", 45455)), palette, (b"tRNS", bytes(range(0, 160, 10))),
                           (b"pHYs", struct.pack(">IIB", 2835, 2835, 1))]))
    write(h, "rgb-srgb-sbit-chrm-11x6.png",
          png(11, 6, 8, 2, [(b"sRGB", b"\x00"), (b"sBIT", b"\x05\x06\x05"),
                            (b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000))]))
    write(h, "grey-iccp-8x4.png",
          png(8, 4, 8, 0, [(b"iCCP", b"icc\x00\x00" + zlib.compress(bytes(range(132)) * 2))]))
    write(h, "truncated-rgb-13x7.png", png(13, 7, 8, 2, truncate=20))
    write(h, "wide-rgba-200x2.png", png(200, 2, 8, 6))


def png_reader():
    """The PNG run's seeds, and transparency of every kind and interlaced files (ImageMagick)."""
    import subprocess
    import tempfile

    h = "fuzz_png_reader"
    png_run(h)
    write(h, "grey-trns-depth2-9x5.png", png(9, 5, 2, 0, [(b"tRNS", b"\x00\x02")]))
    write(h, "rgb-trns-11x6.png", png(11, 6, 8, 2, [(b"tRNS", b"\x00\x0d\x00\x1d\x00\x07")]))
    write(h, "rgb16-trns-7x5.png", png(7, 5, 16, 2, [(b"tRNS", b"\x12\x34\x00\x1d\x00\x07")]))
    write(h, "grey16-trns-7x5.png", png(7, 5, 16, 0, [(b"tRNS", b"\x12\x34")]))
    work = tempfile.mkdtemp()
    try:
        for name, options in [("adam7-rgb8-13x9.png", ["-define", "png:color-type=2"]),
                              ("adam7-grey2-13x9.png", ["-colorspace", "gray", "-define", "png:bit-depth=2",
                                                        "-define", "png:color-type=0"]),
                              ("adam7-rgba16-9x7.png", ["-alpha", "set", "-channel", "A", "-evaluate", "set", "60%",
                                                        "+channel", "-depth", "16", "-define", "png:color-type=6"])]:
            size = name.rsplit("-", 1)[1][:-4]
            path = os.path.join(work, name)
            subprocess.run(["convert", "-size", size, "-seed", "5", "xc:", "+noise", "Random", *options,
                            "-interlace", "PNG", "PNG:" + path], check=True)
            with open(path, "rb") as f:
                write(h, name, f.read())
    finally:
        shutil.rmtree(work)


def jpeg_run():
    """Small JPEG files of every kind, written by cjpeg (libjpeg-turbo-progs), Pillow and
    ImageMagick, and damaged copies of one."""
    import subprocess
    import tempfile
    from PIL import Image

    h = "fuzz_jpeg_run"
    folder = os.path.join(CORPUS, h)
    os.makedirs(folder, exist_ok=True)
    work = tempfile.mkdtemp()
    try:
        def picture(width, height, seed):
            image = Image.new("RGB", (width, height))
            image.putdata([((x * 13 + y * 7 + seed) & 255, (x * y + seed * 3) & 255, (x * 5 - y * 11) & 255)
                           for y in range(height) for x in range(width)])
            return image

        def cjpeg(name, width, height, *options):
            ppm = os.path.join(work, "in.ppm")
            picture(width, height, len(name)).save(ppm)
            data = subprocess.run(["cjpeg", *options, ppm], check=True, capture_output=True).stdout
            write(h, name, data)
            return data

        base = cjpeg("s420-33x17.jpg", 33, 17, "-sample", "2x2")
        cjpeg("s444-16x16.jpg", 16, 16, "-sample", "1x1")
        cjpeg("s422-21x9.jpg", 21, 9, "-sample", "2x1")
        cjpeg("s440-9x21.jpg", 9, 21, "-sample", "1x2")
        cjpeg("s411-40x8.jpg", 40, 8, "-sample", "4x1")
        cjpeg("grey-13x7.jpg", 13, 7, "-grayscale")
        cjpeg("progressive-24x16.jpg", 24, 16, "-progressive")
        cjpeg("arithmetic-17x17.jpg", 17, 17, "-arithmetic")
        cjpeg("restart-32x16.jpg", 32, 16, "-restart", "1B")
        cmyk = picture(16, 8, 5).convert("CMYK")
        cmyk.save(os.path.join(folder, "cmyk-16x8.jpg"), "JPEG", quality=80)
        subprocess.run(["convert", "-size", "16x8", "gradient:red-blue", "-colorspace", "CMYK",
                        "JPEG:" + os.path.join(folder, "ycck-16x8.jpg")], check=True)
        exif = (b"Exif\0\0MM\0\x2a\0\0\0\x08\0\x01" + struct.pack(">HHIHH", 0x0112, 3, 1, 6, 0)
                + b"\0\0\0\0")
        oriented = picture(24, 16, 9)
        oriented.save(os.path.join(folder, "orientation6-24x16.jpg"), "JPEG", exif=exif, quality=70)
        from PIL import ImageCms
        profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
        picture(16, 16, 4).save(os.path.join(folder, "icc-16x16.jpg"), "JPEG", icc_profile=profile, dpi=(300, 300))
        scan = base.index(b"\xff\xda")
        write(h, "cut-in-scan.jpg", base[: scan + (len(base) - scan) // 2])
        write(h, "cut-in-header.jpg", base[: base.index(b"\xff\xc4") + 10])
        middle = scan + (len(base) - scan) // 2
        write(h, "bad-huffman-code.jpg", base[:middle] + b"\xff\x00" * 4 + base[middle + 8:])
        frame = base.index(b"\xff\xc0")
        twelve = bytearray(base)
        twelve[frame + 1], twelve[frame + 4] = 0xC1, 12
        write(h, "twelve-bit.jpg", bytes(twelve))
        huge = bytearray(base)
        struct.pack_into(">HH", huge, frame + 5, 60000, 60000)
        write(h, "huge-header.jpg", bytes(huge))
    finally:
        shutil.rmtree(work)


def jpeg_reader():
    """The JPEG run's seeds, which the reader reads too, and the 4:2:0 one under the orientations
    that turn it otherwise than 6, and progressive with its scans left unfinished."""
    import subprocess
    import tempfile

    h = "fuzz_jpeg_reader"
    folder = os.path.join(CORPUS, h)
    shutil.copytree(os.path.join(CORPUS, "fuzz_jpeg_run"), folder)
    with open(os.path.join(folder, "s420-33x17.jpg"), "rb") as f:
        base = f.read()
    for orientation in (2, 3, 5, 7, 8):
        tiff = b"MM\0\x2a\0\0\0\x08\0\x01" + struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0) + b"\0\0\0\0"
        exif = b"Exif\0\0" + tiff
        write(h, "s420-orientation%d-33x17.jpg" % orientation,
              base[:2] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + base[2:])
    work = tempfile.mkdtemp()
    try:
        scans = os.path.join(work, "scans.txt")
        with open(scans, "w") as f:
            f.write("0,1,2: 0-0, 0, 0 ;\n0: 1-63, 0, 1 ;\n1: 1-63, 0, 0 ;\n2: 1-63, 0, 0 ;\n")
        source = os.path.join(work, "in.jpg")
        with open(source, "wb") as f:
            f.write(base)
        write(h, "progressive-unfinished-33x17.jpg",
              subprocess.run(["jpegtran", "-scans", scans, source], check=True, capture_output=True).stdout)
    finally:
        shutil.rmtree(work)


def previews():
    """Each format's reader's seeds, which its preview reads too."""
    for source, preview in (("fuzz_bmp_reader", "fuzz_bmp_preview"), ("fuzz_png_reader", "fuzz_png_preview"),
                            ("fuzz_jpeg_reader", "fuzz_jpeg_preview")):
        shutil.copytree(os.path.join(CORPUS, source), os.path.join(CORPUS, preview))


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
    bitmap_load()
    tile_cut()
    bmp_reader()
    batch_list()
    settings_reader()
    numeric_field()
    png_run()
    png_reader()
    jpeg_run()
    jpeg_reader()
    previews()


if __name__ == "__main__":
    main()

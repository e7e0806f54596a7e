#!/usr/bin/env python3
"""Makes the sources of the picture pane's tests (tests/ui/picture_pane_test.cpp) in OUT, with
tools of their own: ImageMagick writes the photo (a vertical gradient, 16 x 16 blocks), Pillow the
turned phone shot (EXIF orientation 6) and cuts the photo short; each is read back to be sure
that it is what the tests take it for.
    pane_fixtures.py OUT
"""
import os
import subprocess
import sys

from PIL import Image, ImageOps


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    photo = os.path.join(out, "photo.jpg")
    # 1200 x 800, from #406080 at the top to #c0a060 at the bottom; 4:2:0, so 16 x 16 blocks.
    subprocess.run(["convert", "-size", "1200x800", "gradient:#406080-#c0a060", "-sampling-factor", "2x2",
                    "-quality", "92", photo], check=True)
    with Image.open(photo) as image:
        assert image.size == (1200, 800), image.size
        assert image.layer[0][1:3] == (2, 2), image.layer  # the luma's sampling: 16 x 16 blocks

    # Upright it is 400 x 600, light grey (not the pane's own grey) with a blue top-left quadrant; stored lying on its left side,
    # as a phone held upright stores it, with orientation 6 saying to turn it clockwise.
    upright = Image.new("RGB", (400, 600), (150, 150, 150))
    upright.paste((40, 80, 200), (0, 0, 200, 300))
    stored = upright.rotate(90, expand=True)
    exif = Image.Exif()
    exif[0x0112] = 6
    turned = os.path.join(out, "turned.jpg")
    stored.save(turned, quality=92, subsampling=2, exif=exif.tobytes())
    with Image.open(turned) as image:
        assert image.size == (600, 400) and image.getexif().get(0x0112) == 6
        shown = ImageOps.exif_transpose(image)
        assert shown.size == (400, 600)
        assert all(abs(a - b) < 24 for a, b in zip(shown.getpixel((100, 150)), (40, 80, 200)))

    # The photo cut off half-way through its scan: its header is whole, its picture is not.
    with open(photo, "rb") as whole:
        data = whole.read()
    with open(os.path.join(out, "cut.jpg"), "wb") as cut:
        cut.write(data[: len(data) // 2])


if __name__ == "__main__":
    main()

// The BMP row's preview: the stored pixels through their masks, top row first in either row
// order, averaged down (alpha over white); a picture far larger than its preview sampled; and a
// file that is no longer the loaded one.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/image_format.h"
#include "image/source_image.h"
#include "tests/formats/preview_reference.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/preview_sink.h"
#include "tests/support/temp_folder.h"

namespace {

// The picture as shown: RGB, the top row first, alpha (the fourth byte, where the header has an
// alpha mask) over white.
std::vector<uint8_t> ShownRgb(const BitmapShape& shape, bool alpha) {
    const int32_t height = shape.height < 0 ? -shape.height : shape.height;
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t stored = shape.height < 0 ? y : height - 1 - y;
        for (int32_t x = 0; x < shape.width; ++x) {
            const uint32_t a = alpha ? PixelByte(shape, x, stored, 3) : 255;
            for (int c = 2; c >= 0; --c)
                rgb.push_back(uint8_t((PixelByte(shape, x, stored, c) * a + 255 * (255 - a) + 127) / 255));
        }
    }
    return rgb;
}

BitmapShape Shape(int32_t width, int32_t height, int bits, HeaderKind kind) {
    BitmapShape shape;
    shape.width = width;
    shape.height = height;
    shape.bitsPerPixel = bits;
    shape.kind = kind;
    return shape;
}

TEST(BmpPreview, ThePictureIsTheStoredPixelsUprightAveragedDown) {
    struct Case {
        const char* name;
        BitmapShape shape;
        bool alpha;
        int32_t fitWidth, fitHeight;
    } cases[] = {
        {"24-bit bottom-up", Shape(301, 203, 24, HeaderKind::kPlain), false, 100, 100},
        {"24-bit top-down", Shape(301, -203, 24, HeaderKind::kPlain), false, 100, 100},
        {"32-bit, its fourth byte unused", Shape(150, 90, 32, HeaderKind::kPlain), false, 64, 64},
        {"32-bit with alpha", Shape(150, -90, 32, HeaderKind::kV5), true, 64, 64},
        {"32-bit, masks", Shape(77, 55, 32, HeaderKind::kPlainWithMasks), false, 20, 20},
        {"far larger than its preview: sampled", Shape(4000, 3, 24, HeaderKind::kPlain), false, 8, 8},
        {"as it is", Shape(33, 17, 24, HeaderKind::kPlain), false, 100, 100},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("picture.bmp");
        WriteBytes(path, MakeBitmap(c.shape));
        SourceImage image;
        PreviewCatch caught;
        ASSERT_EQ(DecodePreviewOf(path, c.fitWidth, c.fitHeight, &image, &caught), kPreviewDone);
        const int32_t height = c.shape.height < 0 ? -c.shape.height : c.shape.height;
        int32_t width = 0, shownHeight = 0;
        PreviewSizeFor(c.shape.width, height, c.fitWidth, c.fitHeight, &width, &shownHeight);
        ASSERT_EQ(caught.width, width);
        ASSERT_EQ(caught.height, shownHeight);
        const std::vector<uint8_t> reference =
            BoxReduced(ShownRgb(c.shape, c.alpha), c.shape.width, height, 3, width, shownHeight);
        const PictureDistance distance = DistanceOf(caught.Rgb(), reference);
        // Sampling takes a part of each picture pixel's source pixels: near, not equal.
        if (c.shape.width > 1000) {
            EXPECT_LE(distance.mean, 2.0);
        } else {
            EXPECT_LE(distance.most, 1);
        }
        ASSERT_FALSE(caught.progress.empty());
        EXPECT_EQ(caught.progress.back(), shownHeight);
    }
}

TEST(BmpPreview, AFileNoLongerTheLoadedOneFails) {
    TempFolder folder;
    const std::string path = folder.File("picture.bmp");
    WriteBytes(path, MakeBitmap(Shape(64, 64, 24, HeaderKind::kPlain)));
    SourceImage image;
    PreviewCatch loaded;
    ASSERT_EQ(DecodePreviewOf(path, 32, 32, &image, &loaded), kPreviewDone);
    WriteBytes(path, MakeBitmap(Shape(64, 65, 24, HeaderKind::kPlain)));
    PreviewCatch changed;
    EXPECT_EQ(image.format->decodePreview(image, 32, 32, changed.Sink()), kPreviewFailed);
    EXPECT_EQ(changed.begins, 0);
}

}  // namespace

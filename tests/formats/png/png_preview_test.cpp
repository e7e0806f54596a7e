// The PNG row's preview: the picture against the decoded rows averaged down (alpha over white),
// an interlaced image told once, whole, at its end (a row once told is not written again), rows
// of one that is not told from the top,
// and the damage that refuses it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/image_format.h"
#include "image/source_image.h"
#include "tests/formats/preview_reference.h"
#include "tests/support/png_fixture.h"
#include "tests/support/preview_sink.h"
#include "tests/support/temp_folder.h"

namespace {

// The decoded rows of an 8-bit RGB or RGBA shape, or the high bytes of 16-bit grey, as RGB with
// alpha laid over white.
std::vector<uint8_t> ShownRgb(const PngShape& shape) {
    const std::vector<uint8_t> pixels = PngPixels(shape);
    std::vector<uint8_t> rgb;
    const size_t count = size_t(shape.width) * shape.height;
    for (size_t i = 0; i < count; ++i) {
        if (shape.colorType == 0) {
            rgb.insert(rgb.end(), 3, pixels[i * 2]);
            continue;
        }
        const uint8_t* p = &pixels[i * (shape.colorType == 6 ? 4 : 3)];
        for (int c = 0; c < 3; ++c) {
            const uint32_t a = shape.colorType == 6 ? p[3] : 255;
            rgb.push_back(uint8_t((p[c] * a + 255 * (255 - a) + 127) / 255));
        }
    }
    return rgb;
}

PngShape Shape(int32_t width, int32_t height, int colorType, int bitDepth, bool interlaced) {
    PngShape shape;
    shape.width = width;
    shape.height = height;
    shape.colorType = colorType;
    shape.bitDepth = bitDepth;
    shape.interlaced = interlaced;
    shape.level = 6;
    return shape;
}

class PngPreviewTest : public ::testing::Test {
protected:
    std::string Write(const std::vector<uint8_t>& bytes) {
        const std::string path = folder_.File("picture.png");
        WriteBytes(path, bytes);
        return path;
    }
    TempFolder folder_;
    SourceImage image_;
};

TEST_F(PngPreviewTest, ThePictureIsTheRowsAveragedDownAlphaOverWhite) {
    struct Case {
        const char* name;
        PngShape shape;
        int32_t fitWidth, fitHeight;
    } cases[] = {
        {"RGB reduced", Shape(403, 297, 2, 8, false), 100, 100},
        {"RGBA", Shape(250, 130, 6, 8, false), 64, 64},
        {"16-bit grey", Shape(130, 250, 0, 16, false), 64, 64},
        {"smaller than the fit", Shape(40, 30, 2, 8, false), 100, 100},
        {"interlaced RGB", Shape(403, 297, 2, 8, true), 100, 100},
        {"interlaced RGBA, tiny", Shape(5, 3, 6, 8, true), 100, 100},
        // One row: the passes after the fifth hold none, and libspng tells the end only when the
        // next row is asked for.
        {"interlaced, one row", Shape(13, 1, 2, 8, true), 100, 100},
        {"interlaced, one pixel", Shape(1, 1, 6, 8, true), 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewCatch caught;
        ASSERT_EQ(DecodePreviewOf(Write(MakePng(c.shape)), c.fitWidth, c.fitHeight, &image_, &caught), kPreviewDone);
        int32_t width = 0, height = 0;
        PreviewSizeFor(c.shape.width, c.shape.height, c.fitWidth, c.fitHeight, &width, &height);
        ASSERT_EQ(caught.width, width);
        ASSERT_EQ(caught.height, height);
        const PictureDistance distance =
            DistanceOf(caught.Rgb(), BoxReduced(ShownRgb(c.shape), c.shape.width, c.shape.height, 3, width, height));
        EXPECT_LE(distance.most, 1);
        ASSERT_FALSE(caught.progress.empty());
        EXPECT_EQ(caught.progress.back(), height);
        if (c.shape.interlaced) {
            // Told once, whole, when every pass is in.
            EXPECT_EQ(caught.progress, std::vector<int32_t>{height});
        } else {
            // From the top, row by row as each is complete.
            for (size_t i = 1; i < caught.progress.size(); ++i) EXPECT_GT(caught.progress[i], caught.progress[i - 1]);
            EXPECT_GE(caught.progress.size(), size_t(height) / 2);
        }
    }
}

// Damage the decode meets refuses the image; a file that is not the loaded one fails.
TEST_F(PngPreviewTest, DamageAndAChangedFile) {
    const std::vector<uint8_t> whole = MakePng(Shape(300, 200, 2, 8, false));
    const std::vector<PngChunkAt> chunks = ListPngChunks(whole);
    size_t data = 0;
    for (const PngChunkAt& chunk : chunks)
        if (chunk.type == "IDAT") data = chunk.offset;
    ASSERT_NE(data, 0u);
    std::vector<uint8_t> spoiledCrc = whole;
    spoiledCrc[data + 8 + 40] ^= 0x5A;
    std::vector<uint8_t> noEnd(whole.begin(), whole.end() - 12);
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + whole.size() * 2 / 3);
    std::vector<uint8_t> ancillary = WithPngChunk(whole, "tEXt", std::vector<uint8_t>{'a', 0, 'b'});
    for (const PngChunkAt& chunk : ListPngChunks(ancillary))
        if (chunk.type == "tEXt") ancillary[chunk.offset + 8 + chunk.length] ^= 1;  // its CRC
    const struct {
        const char* name;
        const std::vector<uint8_t>* file;
    } damaged[] = {{"an image data CRC", &spoiledCrc}, {"no end chunk", &noEnd}, {"cut short", &cut},
                   {"an ancillary chunk's CRC", &ancillary}};
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        PreviewCatch caught;
        EXPECT_EQ(DecodePreviewOf(Write(*d.file), 100, 100, &image_, &caught), kPreviewDamaged);
    }
    PreviewCatch loaded;
    const std::string path = Write(whole);
    ASSERT_EQ(DecodePreviewOf(path, 100, 100, &image_, &loaded), kPreviewDone);
    WriteBytes(path, MakePng(Shape(300, 201, 2, 8, false)));
    PreviewCatch changed;
    EXPECT_EQ(image_.format->decodePreview(image_, 100, 100, changed.Sink()), kPreviewFailed);
}

TEST_F(PngPreviewTest, TheStopEndsItBetweenRows) {
    for (bool interlaced : {false, true}) {
        PreviewCatch caught;
        caught.stopAfterQuestions = 3;
        EXPECT_EQ(DecodePreviewOf(Write(MakePng(Shape(200, 400, 2, 8, interlaced))), 50, 50, &image_, &caught),
                  kPreviewStopped);
        EXPECT_EQ(caught.questions, 4);
    }
}

}  // namespace

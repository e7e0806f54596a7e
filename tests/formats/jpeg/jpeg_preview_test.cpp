// The JPEG row's preview: the picture at every sampling, colour space, coding and orientation
// against libjpeg's whole decode turned upright and averaged down; its rows told from the top;
// and what it refuses, as the run does.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/image_format.h"
#include "image/source_image.h"
#include "tests/formats/preview_reference.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/preview_sink.h"
#include "tests/support/temp_folder.h"

namespace {

struct PreviewCase {
    const char* name;
    int32_t width, height;
    int components, h, v;
    bool progressive, arithmetic;
    int orientation;
    int32_t fitWidth, fitHeight;
};

// The scaled decode of libjpeg (an 8 × 8 block's mean at 1/8) and the plain average of the whole
// decode differ by the rounding of the IDCT and of the upsampling of chroma.
const double kMostMeanDistance = 3.0;
const int kMostDistance = 40;

class JpegPreviewTest : public ::testing::Test {
protected:
    std::string Write(const std::vector<uint8_t>& bytes) {
        const std::string path = folder_.File("photo.jpg");
        WriteBytes(path, bytes);
        return path;
    }

    TempFolder folder_;
    SourceImage image_;
};

TEST_F(JpegPreviewTest, ThePictureIsTheWholeDecodeUprightAndAveragedDown) {
    const PreviewCase cases[] = {
        {"4:2:0 reduced 1/8 and more", 1200, 800, 3, 2, 2, false, false, 1, 120, 90},
        {"4:4:4 a scale between", 333, 211, 3, 1, 1, false, false, 1, 120, 90},
        {"4:2:2 progressive", 640, 480, 3, 2, 1, true, false, 1, 160, 160},
        {"4:4:0 arithmetic", 500, 300, 3, 1, 2, false, true, 1, 100, 100},
        {"grey", 400, 256, 1, 1, 1, false, false, 1, 64, 64},
        {"smaller than the fit: as it is", 90, 70, 3, 2, 2, false, false, 1, 120, 90},
        {"orientation 2", 610, 410, 3, 2, 2, false, false, 2, 100, 100},
        {"orientation 3", 610, 410, 3, 2, 2, false, false, 3, 100, 100},
        {"orientation 4", 610, 410, 3, 2, 1, false, false, 4, 100, 100},
        {"orientation 5", 610, 410, 3, 2, 2, false, false, 5, 100, 100},
        {"orientation 6", 610, 410, 3, 1, 2, false, false, 6, 100, 100},
        {"orientation 7", 610, 410, 3, 2, 2, true, false, 7, 100, 100},
        {"orientation 8", 610, 410, 1, 1, 1, false, false, 8, 100, 100},
        {"a narrow strip", 2000, 9, 3, 2, 2, false, false, 6, 480, 360},
    };
    for (const PreviewCase& c : cases) {
        SCOPED_TRACE(c.name);
        JpegShape shape;
        shape.width = c.width;
        shape.height = c.height;
        shape.components = c.components;
        shape.h = c.h;
        shape.v = c.v;
        shape.progressive = c.progressive;
        shape.arithmetic = c.arithmetic;
        if (c.orientation != 1) shape.exif = MakeExif(c.orientation, c.width, c.height, false);
        const std::vector<uint8_t> file = MakeJpeg(shape);
        PreviewCatch caught;
        ASSERT_EQ(DecodePreviewOf(Write(file), c.fitWidth, c.fitHeight, &image_, &caught), kPreviewDone);

        const DecodedJpeg decoded = DecodeJpeg(file, true);
        ASSERT_FALSE(decoded.pixels.empty());
        int32_t shownWidth = 0, shownHeight = 0;
        const std::vector<uint8_t> upright = Upright(decoded.pixels, decoded.width, decoded.height, decoded.components,
                                                     c.orientation, &shownWidth, &shownHeight);
        int32_t width = 0, height = 0;
        PreviewSizeFor(shownWidth, shownHeight, c.fitWidth, c.fitHeight, &width, &height);
        ASSERT_EQ(caught.width, width);
        ASSERT_EQ(caught.height, height);
        EXPECT_EQ(caught.stride % 4, 0);
        const PictureDistance distance =
            DistanceOf(caught.Rgb(), BoxReduced(upright, shownWidth, shownHeight, decoded.components, width, height));
        EXPECT_LE(distance.mean, kMostMeanDistance);
        EXPECT_LE(distance.most, kMostDistance);
        ASSERT_FALSE(caught.progress.empty());
        EXPECT_EQ(caught.progress.back(), height);
        for (size_t i = 1; i < caught.progress.size(); ++i) EXPECT_GT(caught.progress[i], caught.progress[i - 1]);
    }
}

// CMYK and YCCK: shown through the plain conversion, Adobe's inverted inks as libjpeg writes them.
TEST_F(JpegPreviewTest, CmykIsShownInRgb) {
    for (bool ycck : {false, true}) {
        SCOPED_TRACE(ycck ? "YCCK" : "CMYK");
        JpegShape shape;
        shape.width = 256;
        shape.height = 128;
        shape.components = 4;
        shape.ycck = ycck;
        shape.h = shape.v = 1;
        const std::vector<uint8_t> file = MakeJpeg(shape);
        PreviewCatch caught;
        ASSERT_EQ(DecodePreviewOf(Write(file), 64, 64, &image_, &caught), kPreviewDone);
        const DecodedJpeg decoded = DecodeJpeg(file, true);
        ASSERT_EQ(decoded.components, 4);
        std::vector<uint8_t> rgb(size_t(decoded.width) * decoded.height * 3);
        for (size_t i = 0; i < rgb.size() / 3; ++i) {
            const uint8_t* p = &decoded.pixels[i * 4];
            for (int c = 0; c < 3; ++c)
                rgb[i * 3 + c] = uint8_t(decoded.adobe ? (p[c] * p[3] + 127) / 255 : ((255 - p[c]) * (255 - p[3]) + 127) / 255);
        }
        const PictureDistance distance =
            DistanceOf(caught.Rgb(), BoxReduced(rgb, decoded.width, decoded.height, 3, caught.width, caught.height));
        EXPECT_LE(distance.mean, kMostMeanDistance);
    }
}

// What the run refuses as damaged, the preview refuses; a file that is not the loaded one any
// more fails; the stop and a sink without memory end it at once.
TEST_F(JpegPreviewTest, DamageChangeStopAndMemory) {
    JpegShape shape;
    shape.width = 640;
    shape.height = 480;
    const std::vector<uint8_t> whole = MakeJpeg(shape);
    const std::string path = Write(whole);
    {
        SCOPED_TRACE("cut short after the load");
        InitSourceImage(&image_);
        PreviewCatch caught;
        ASSERT_EQ(DecodePreviewOf(path, 100, 100, &image_, &caught), kPreviewDone);
        // Same size and stamp cannot be forged here: the record's stamp is taken from the short file.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + whole.size() / 2);
        WriteBytes(path, cut);
        PreviewCatch again;
        EXPECT_EQ(image_.format->decodePreview(image_, 100, 100, again.Sink()), kPreviewFailed);
        PreviewCatch fresh;
        EXPECT_EQ(DecodePreviewOf(path, 100, 100, &image_, &fresh), kPreviewDamaged);
    }
    {
        SCOPED_TRACE("spoiled entropy-coded data");
        std::vector<uint8_t> spoiled = whole;
        for (size_t i = spoiled.size() / 2; i < spoiled.size() / 2 + 64; ++i) spoiled[i] = 0xFF;
        PreviewCatch caught;
        EXPECT_EQ(DecodePreviewOf(Write(spoiled), 100, 100, &image_, &caught), kPreviewDamaged);
    }
    WriteBytes(path, whole);
    {
        SCOPED_TRACE("stopped");
        PreviewCatch caught;
        caught.stopAfterQuestions = 2;
        EXPECT_EQ(DecodePreviewOf(path, 100, 100, &image_, &caught), kPreviewStopped);
    }
    {
        SCOPED_TRACE("no memory for the picture");
        PreviewCatch caught;
        caught.refuseMemory = true;
        EXPECT_EQ(DecodePreviewOf(path, 100, 100, &image_, &caught), kPreviewNoMemory);
        EXPECT_EQ(caught.begins, 1);
    }
}

}  // namespace

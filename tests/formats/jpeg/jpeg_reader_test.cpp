// The JPEG row's reader: bands of the picture as libjpeg decodes the whole file with its defaults,
// turned upright, for every sampling and orientation, whole rows and rows in slices; the profile;
// and the sources it serves no band of.
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/jpeg/jpeg_format.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "tests/support/box_catcher.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

JpegShape Shape(int32_t width, int32_t height, int components, int h, int v) {
    JpegShape shape;
    shape.width = width;
    shape.height = height;
    shape.components = components;
    shape.h = h;
    shape.v = v;
    return shape;
}

class JpegReaderTest : public ::testing::Test {
protected:
    // Loads `bytes` as photo.jpg; the plan by tile size.
    bool Load(const std::vector<uint8_t>& bytes, int32_t tileWidth, int32_t tileHeight) {
        source_ = folder_.File("photo.jpg");
        WriteBytes(source_, bytes);
        InitSourceImage(&image_);
        if (LoadSourceImage(&image_, nullptr, source_.c_str(), 0) != 1) return false;
        PlanBySize(&image_, tileWidth, tileHeight);
        return image_.planValid == 1;
    }

    PixelReader* Open(uint64_t budget = kBandBudgetBytes, const std::atomic<int32_t>* stop = nullptr) {
        RunStart start;
        start.image = &image_;
        start.stop = stop;
        start.bandBudget = budget;
        return kJpegFormat.openReader(start, &profile_, &profileBytes_);
    }

    TempFolder folder_;
    BoxCatcher boxes_;
    SourceImage image_;
    std::string source_;
    const uint8_t* profile_ = nullptr;
    size_t profileBytes_ = 0;
};

// Every band, read in the walk's order, against the whole file decoded and turned upright: the
// band's place, whole tile columns, and every pixel. Returns the bands of the first row.
int32_t ExpectBands(PixelReader* reader, const SourceImage& image, const std::vector<uint8_t>& upright,
                    int components) {
    int32_t firstRowBands = 0;
    for (int32_t row = 0; row < image.rows; ++row)
        for (int32_t column = 0; column < image.columns;) {
            SCOPED_TRACE(testing::Message() << "band at column " << column << ", row " << row);
            PixelBand band;
            EXPECT_EQ(kJpegFormat.readBand(reader, row, column, &band), kTileWritten);
            if (testing::Test::HasFailure()) return firstRowBands;
            EXPECT_EQ(band.layout, components == 1 ? kPixelsGrey8 : kPixelsRgb8);
            EXPECT_EQ(band.left, TileLeftAt(&image, column));
            EXPECT_EQ(band.top, TileTopAt(&image, row));
            EXPECT_EQ(band.height, TileHeightAt(&image, row));
            int32_t end = column, width = 0;
            while (end < image.columns && width < band.width) width += TileWidthAt(&image, end++);
            EXPECT_EQ(width, band.width);  // whole tile columns
            for (int32_t y = 0; y < band.height; ++y) {
                const uint8_t* got = band.pixels + y * band.stride;
                std::vector<uint8_t> expected = Region(upright, image.width, components, band.left, band.top + y,
                                                       band.width, 1);
                if (!std::equal(expected.begin(), expected.end(), got)) {
                    ADD_FAILURE() << "pixels differ in row " << band.top + y;
                    return firstRowBands;
                }
            }
            if (row == 0) ++firstRowBands;
            column = end;
        }
    return firstRowBands;
}

// Each sampling, grey, progressive, arithmetic and restart markers, at sizes that end inside an
// iMCU, in every orientation; tiles off the iMCU grid so that band edges fall inside blocks and
// samples; the whole budget (a band a row) and one byte (a band a tile column).
TEST_F(JpegReaderTest, BandsAreTheWholeDecodeTurnedUpright) {
    JpegShape progressive = Shape(50, 37, 3, 2, 1), arithmetic = Shape(45, 29, 3, 1, 1), restart = Shape(70, 33, 3, 2, 2);
    progressive.progressive = true;
    arithmetic.arithmetic = true;
    restart.restartRows = 1;
    const struct {
        const char* name;
        JpegShape shape;
    } shapes[] = {
        {"4:2:0", Shape(61, 43, 3, 2, 2)}, {"4:2:2", Shape(45, 30, 3, 2, 1)}, {"4:4:4", Shape(33, 29, 3, 1, 1)},
        {"4:4:0", Shape(29, 40, 3, 1, 2)}, {"4:1:1", Shape(70, 20, 3, 4, 1)}, {"grey", Shape(37, 23, 1, 1, 1)},
        {"progressive", progressive},      {"arithmetic", arithmetic},        {"restart markers", restart},
    };
    for (const auto& s : shapes)
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << s.name << ", orientation " << orientation);
            JpegShape shape = s.shape;
            if (orientation != 1) shape.exif = MakeExif(orientation, shape.width, shape.height, false);
            const std::vector<uint8_t> bytes = MakeJpeg(shape);
            ASSERT_TRUE(Load(bytes, 13, 11));
            DecodedJpeg whole = DecodeJpeg(bytes, true);
            ASSERT_FALSE(whole.pixels.empty());
            int32_t w, h;
            const std::vector<uint8_t> upright =
                Upright(whole.pixels, whole.width, whole.height, whole.components, orientation, &w, &h);
            ASSERT_EQ(w, image_.width);
            ASSERT_EQ(h, image_.height);
            for (uint64_t budget : {kBandBudgetBytes, uint64_t(1)}) {
                SCOPED_TRACE(testing::Message() << "budget " << budget);
                PixelReader* reader = Open(budget);
                EXPECT_EQ(profile_, nullptr);
                const int32_t bands = ExpectBands(reader, image_, upright, whole.components);
                kJpegFormat.closeReader(reader);
                EXPECT_EQ(bands, budget == 1 ? image_.columns : 1);
                if (HasFailure()) return;
            }
        }
    EXPECT_TRUE(boxes_.Take().empty());
}

// The profile, byte for byte, also one that takes two markers.
TEST_F(JpegReaderTest, TheReaderGivesTheSourcesProfile) {
    for (size_t bytes : {size_t(600), size_t(70000)}) {
        JpegShape shape = Shape(32, 16, 3, 2, 2);
        for (size_t i = 0; i < bytes; ++i) shape.icc.push_back(uint8_t(i * 7 + i / 256));
        ASSERT_TRUE(Load(MakeJpeg(shape), 16, 16));
        PixelReader* reader = Open();
        ASSERT_NE(profile_, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(profile_, profile_ + profileBytes_), shape.icc);
        PixelBand band;
        EXPECT_EQ(kJpegFormat.readBand(reader, 0, 0, &band), kTileWritten);
        kJpegFormat.closeReader(reader);
    }
}

// Sources that serve no band: the first answers why, and so does every later call.
TEST_F(JpegReaderTest, SourcesThatServeNoBandSayWhyAtTheFirst) {
    const JpegShape colour = Shape(64, 48, 3, 2, 2);
    JpegShape other = colour, cmyk = Shape(32, 16, 4, 1, 1), ycck = cmyk;
    other.seed = 9;
    ycck.ycck = true;
    const std::vector<uint8_t> file = MakeJpeg(colour);
    const struct {
        const char* name;
        std::vector<uint8_t> loaded, replacement;  // an empty replacement leaves the file as loaded
        bool stop;
        int result;
    } cases[] = {
        {"cut short in the scan", std::vector<uint8_t>(file.begin(), file.begin() + long(file.size() * 2 / 3)), {},
         false, kTileSourceDamaged},
        {"CMYK: no RGB without its profile", MakeJpeg(cmyk), {}, false, kTileSourceFailed},
        {"YCCK", MakeJpeg(ycck), {}, false, kTileSourceFailed},
        {"another picture of the same size since the load", file, MakeJpeg(other), false, kTileSourceFailed},
        {"stopped", file, {}, true, kTileStopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(c.loaded, 16, 16));
        if (!c.replacement.empty()) WriteBytes(source_, c.replacement);
        std::atomic<int32_t> stop{c.stop ? 1 : 0};
        PixelReader* reader = Open(kBandBudgetBytes, &stop);
        ASSERT_NE(reader, nullptr);
        PixelBand band;
        EXPECT_EQ(kJpegFormat.readBand(reader, 0, 0, &band), c.result);
        EXPECT_EQ(kJpegFormat.readBand(reader, 0, 1, &band), c.result);
        kJpegFormat.closeReader(reader);
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

// The stop, seen between bands, ends the reading.
TEST_F(JpegReaderTest, TheStopBetweenBandsEndsTheReading) {
    ASSERT_TRUE(Load(MakeJpeg(Shape(64, 48, 3, 2, 2)), 16, 16));
    std::atomic<int32_t> stop{0};
    PixelReader* reader = Open(1, &stop);
    PixelBand band;
    EXPECT_EQ(kJpegFormat.readBand(reader, 0, 0, &band), kTileWritten);
    stop = 1;
    EXPECT_EQ(kJpegFormat.readBand(reader, 0, 1, &band), kTileStopped);
    kJpegFormat.closeReader(reader);
}

}  // namespace

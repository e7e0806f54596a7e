// The BMP reader: bitmaps made by ImageMagick and Pillow (tests/formats/bmp/fixtures, written by
// make_fixtures.py beside this file) read in bands and compared with the pixels Pillow decodes
// from them; which bitmaps have alpha; a source that changed or a stop serves no band.
#include "formats/bmp/bmp_reader.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/bmp/bmp_format.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "platform/files.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

const std::string kFixtures = TOLVEK_BMP_FIXTURES;

struct Fixture {
    std::string name;
    PixelLayout layout;
    int32_t width, height;
};

std::vector<Fixture> ReadFixtureList() {
    std::vector<Fixture> fixtures;
    std::ifstream list(kFixtures + "/fixtures.txt");
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        Fixture fixture;
        std::string layout;
        fields >> fixture.name >> layout >> fixture.width >> fixture.height;
        fixture.layout = layout == "rgba" ? kPixelsRgba8 : kPixelsRgb8;
        fixtures.push_back(fixture);
    }
    return fixtures;
}

std::string FixturePath(const Fixture& fixture, const char* extension) {
    return kFixtures + "/" + fixture.name + extension;
}

// How the picture is planned and how large a band may be.
struct BandPlan {
    const char* name;
    bool blocks;
    int32_t a, b;      // tile size, or columns and rows
    uint64_t budget;   // 0: one tile column's worth and a pixel more, so that bands are slices
};

const BandPlan kBandPlans[] = {
    {"tiles of 5 x 4, whole rows", false, 5, 4, kBandBudgetBytes},
    {"tiles of 8 x 3, bands of one column", false, 8, 3, 1},
    {"3 x 2 blocks, the last ones larger, slices", true, 3, 2, 0},
    {"columns of one pixel, one row, slices", true, 1 << 30, 1, 0},
};

// Reads every band of `image` in the walk's order and checks that the bands lie on whole tile
// columns within `budget`, cover the picture once, and hold `expected` (top row first).
void ExpectBandsHold(const SourceImage& image, uint64_t budget, const std::vector<uint8_t>& expected,
                     const std::vector<uint8_t>& profile) {
    RunStart start;
    start.image = &image;
    start.bandBudget = budget;
    const uint8_t* found = nullptr;
    size_t foundBytes = 0;
    PixelReader* reader = kBitmapFormat.openReader(start, &found, &foundBytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(found, found + foundBytes), profile);
    const int32_t bytes = BytesPerPixel(image.layout);
    std::vector<int> covered(size_t(image.width) * size_t(image.height), 0);
    for (int32_t row = 0; row < image.rows; ++row) {
        for (int32_t first = 0; first < image.columns;) {
            PixelBand band;
            ASSERT_EQ(kBitmapFormat.readBand(reader, row, first, &band), kTileWritten) << row << "," << first;
            EXPECT_EQ(band.layout, image.layout);
            EXPECT_EQ(band.left, TileLeftAt(&image, first));
            EXPECT_EQ(band.top, TileTopAt(&image, row));
            EXPECT_EQ(band.height, TileHeightAt(&image, row));
            int32_t end = first;
            int64_t right = band.left;
            while (end < image.columns && right < band.left + band.width) right += TileWidthAt(&image, end++);
            ASSERT_EQ(right, band.left + band.width) << "a band ends inside a tile column";
            if (end - first > 1) {
                EXPECT_LE(uint64_t(band.stride) * uint64_t(band.height), budget);
            }
            for (int32_t y = 0; y < band.height; ++y)
                for (int32_t x = 0; x < band.width; ++x) {
                    const size_t at = size_t(band.top + y) * size_t(image.width) + size_t(band.left + x);
                    ++covered[at];
                    const uint8_t* got = band.pixels + int64_t(y) * band.stride + int64_t(x) * bytes;
                    ASSERT_EQ(std::vector<uint8_t>(got, got + bytes),
                              std::vector<uint8_t>(expected.begin() + ptrdiff_t(at * bytes),
                                                   expected.begin() + ptrdiff_t((at + 1) * bytes)))
                        << "pixel " << band.left + x << "," << band.top + y;
                }
            first = end;
        }
    }
    kBitmapFormat.closeReader(reader);
    for (size_t i = 0; i < covered.size(); ++i) ASSERT_EQ(covered[i], 1) << "pixel " << i;
}

TEST(BitmapReader, BitmapsPeopleMakeReadAsPillowDecodesThem) {
    const std::vector<Fixture> fixtures = ReadFixtureList();
    ASSERT_FALSE(fixtures.empty()) << kFixtures;
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        const std::vector<uint8_t> expected =
            ReadBytes(FixturePath(fixture, fixture.layout == kPixelsRgba8 ? ".rgba" : ".rgb"));
        ASSERT_EQ(expected.size(), size_t(fixture.width) * size_t(fixture.height) * BytesPerPixel(fixture.layout));
        const std::vector<uint8_t> profile = ReadBytes(FixturePath(fixture, ".icc"));
        for (const BandPlan& plan : kBandPlans) {
            SCOPED_TRACE(plan.name);
            SourceImage image;
            InitSourceImage(&image);
            ASSERT_EQ(LoadSourceImage(&image, nullptr, FixturePath(fixture, ".bmp").c_str(), 0), 1);
            ASSERT_EQ(image.format, &kBitmapFormat);
            EXPECT_EQ(image.layout, fixture.layout);
            if (plan.blocks)
                PlanByBlocks(&image, std::min(plan.a, image.width), plan.b);
            else
                PlanBySize(&image, plan.a, plan.b);
            ASSERT_EQ(image.planValid, 1);
            const uint64_t budget = plan.budget != 0 ? plan.budget
                                                     : uint64_t(WidestTileWidth(&image)) * TallestTileHeight(&image) *
                                                               BytesPerPixel(image.layout) + 1;
            ExpectBandsHold(image, budget, expected, profile);
        }
    }
}

struct AlphaCase {
    const char* name;
    BitmapShape shape;
    PixelLayout layout;
};

// Which bitmaps have alpha: a 32-bit one with an alpha mask (a V4 or V5 header, or BI_BITFIELDS
// with one); the fourth byte of any other is ignored, as Windows ignores it. The fixture's
// pixels (every byte told apart) come out of the masks it writes, the usual order.
TEST(BitmapReader, AlphaComesFromAnAlphaMaskAlone) {
    auto compressed = [](BitmapShape shape, int32_t compression) {
        shape.compression = compression;
        return shape;
    };
    const AlphaCase cases[] = {
        {"24-bit", BitmapShape{7, 3, 24}, kPixelsRgb8},
        {"32-bit, 40-byte header", BitmapShape{7, 3, 32}, kPixelsRgb8},
        {"32-bit, three masks after the header", BitmapShape{7, 3, 32, HeaderKind::kPlainWithMasks}, kPixelsRgb8},
        {"32-bit, four masks after the header", BitmapShape{7, 3, 32, HeaderKind::kPlainWithAlpha}, kPixelsRgba8},
        {"32-bit V2 header, three masks", BitmapShape{7, 3, 32, HeaderKind::kV2}, kPixelsRgb8},
        {"32-bit V3 header with BI_BITFIELDS", BitmapShape{7, 3, 32, HeaderKind::kV3}, kPixelsRgba8},
        {"32-bit V3 header, BI_RGB", compressed(BitmapShape{7, 3, 32, HeaderKind::kV3}, 0), kPixelsRgb8},
        {"32-bit V4 header, BI_RGB with an alpha mask", compressed(BitmapShape{7, 3, 32, HeaderKind::kV4}, 0),
         kPixelsRgba8},
        {"32-bit V5 header with BI_BITFIELDS", BitmapShape{7, -3, 32, HeaderKind::kV5}, kPixelsRgba8},
        {"24-bit V5 header", BitmapShape{7, 3, 24, HeaderKind::kV5}, kPixelsRgb8},
    };
    TempFolder folder;
    for (const AlphaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("source.bmp");
        WriteBytes(path, MakeBitmap(c.shape));
        SourceImage image;
        InitSourceImage(&image);
        ASSERT_EQ(LoadSourceImage(&image, nullptr, path.c_str(), 0), 1);
        EXPECT_EQ(image.layout, c.layout);
        PlanBySize(&image, 4, 2);
        ASSERT_EQ(image.planValid, 1);
        std::vector<uint8_t> expected;
        const int32_t height = std::abs(c.shape.height);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < c.shape.width; ++x) {
                const int32_t stored = c.shape.height < 0 ? y : height - 1 - y;
                for (int channel : {2, 1, 0}) expected.push_back(PixelByte(c.shape, x, stored, channel));
                if (c.layout == kPixelsRgba8) expected.push_back(PixelByte(c.shape, x, stored, 3));
            }
        ExpectBandsHold(image, kBandBudgetBytes, expected, {});
    }
}

// A source that is no longer the file that was loaded, cannot be opened or is held by another
// program serves no band; a stop ends the bands.
TEST(BitmapReader, ASourceChangedHeldOrStoppedServesNoBand) {
    TempFolder folder;
    const BitmapShape shape{9, 5, 24};
    const std::vector<uint8_t> file = MakeBitmap(shape);
    struct Change {
        const char* name;
        // Changes the source after the load; answers a handle to close once the band is asked.
        FileHandle (*change)(const std::string& path, const std::vector<uint8_t>& file);
        int result;
    };
    const Change changes[] = {
        {"a byte more", [](const std::string& path, const std::vector<uint8_t>& file) {
             std::vector<uint8_t> longer = file;
             longer.push_back(0);
             WriteBytes(path, longer);
             return FileHandle(nullptr);
         }, kTileSourceFailed},
        {"cut short", [](const std::string& path, const std::vector<uint8_t>& file) {
             WriteBytes(path, std::vector<uint8_t>(file.begin(), file.end() - 5));
             return FileHandle(nullptr);
         }, kTileSourceFailed},
        {"removed", [](const std::string& path, const std::vector<uint8_t>&) {
             std::remove(path.c_str());
             return FileHandle(nullptr);
         }, kTileSourceFailed},
        {"held by another", [](const std::string& path, const std::vector<uint8_t>&) {
             return OpenFileForReading(path.c_str());
         }, kTileSourceFailed},
        {"unchanged, stopped", [](const std::string&, const std::vector<uint8_t>&) { return FileHandle(nullptr); },
         kTileStopped},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("source.bmp");
        WriteBytes(path, file);
        SourceImage image;
        InitSourceImage(&image);
        ASSERT_EQ(LoadSourceImage(&image, nullptr, path.c_str(), 0), 1);
        PlanBySize(&image, 4, 2);
        FileHandle holder = c.change(path, file);
        std::atomic<int32_t> stop{c.result == kTileStopped ? 1 : 0};
        RunStart start;
        start.image = &image;
        start.stop = &stop;
        const uint8_t* profile = nullptr;
        size_t profileBytes = 0;
        PixelReader* reader = kBitmapFormat.openReader(start, &profile, &profileBytes);
        ASSERT_NE(reader, nullptr);
        PixelBand band;
        EXPECT_EQ(kBitmapFormat.readBand(reader, 0, 0, &band), c.result);
        kBitmapFormat.closeReader(reader);
        if (holder != nullptr) CloseFileHandle(holder);
    }
}

// The reader holds its source for the run without sharing. Where another program can still
// write it (natively, a writer that asks nobody), the band after the change is not served.
TEST(BitmapReader, ASourceRewrittenBetweenBandsServesNoMore) {
    TempFolder folder;
    const std::string path = folder.File("source.bmp");
    WriteBytes(path, MakeBitmap(BitmapShape{9, 6, 24}));
    SourceImage image;
    InitSourceImage(&image);
    ASSERT_EQ(LoadSourceImage(&image, nullptr, path.c_str(), 0), 1);
    PlanBySize(&image, 4, 2);
    RunStart start;
    start.image = &image;
    const uint8_t* profile = nullptr;
    size_t profileBytes = 0;
    PixelReader* reader = kBitmapFormat.openReader(start, &profile, &profileBytes);
    PixelBand band;
    ASSERT_EQ(kBitmapFormat.readBand(reader, 0, 0, &band), kTileWritten);
    // A byte more at its end.
    FILE* writer = std::fopen(path.c_str(), "ab");
#ifdef _WIN32
    // Windows refuses the open: the file is still the one loaded.
    EXPECT_EQ(writer, nullptr);
    if (writer != nullptr) std::fclose(writer);
    EXPECT_EQ(kBitmapFormat.readBand(reader, 1, 0, &band), kTileWritten);
#else
    ASSERT_NE(writer, nullptr);
    std::fputc(0, writer);
    std::fclose(writer);
    EXPECT_EQ(kBitmapFormat.readBand(reader, 1, 0, &band), kTileSourceFailed);
#endif
    kBitmapFormat.closeReader(reader);
}

}  // namespace

// The BMP writer: tiles from pixels of every layout, with and without a colour profile, read back
// through the loader and the reader; the header each gets. With TOLVEK_BMP_WRITER_OUT naming a
// folder, each tile is also left there with the pixels it must show, where check_writer.py
// (beside this file) has Pillow and ImageMagick read it back.
#include "formats/bmp/bmp_writer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/bmp/bmp_format.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

struct WriterCase {
    const char* name;
    PixelLayout layout;
    int32_t width, height;
    bool profile;
};

const WriterCase kWriterCases[] = {
    {"grey8-13x5", kPixelsGrey8, 13, 5, false},
    {"rgb8-13x5", kPixelsRgb8, 13, 5, false},
    {"rgb8-profile-7x4", kPixelsRgb8, 7, 4, true},
    {"rgba8-11x6", kPixelsRgba8, 11, 6, false},
    {"rgba8-profile-5x3", kPixelsRgba8, 5, 3, true},
    {"grey16-9x4", kPixelsGrey16, 9, 4, false},
    {"rgb16-10x3", kPixelsRgb16, 10, 3, false},
    {"rgba16-profile-6x7", kPixelsRgba16, 6, 7, true},
    {"rgb8-1x9", kPixelsRgb8, 1, 9, false},
};

// Sample values that tell neighbours apart; 16-bit ones include both ends and the values around
// each rounding step.
uint32_t SampleAt(const WriterCase& c, int32_t x, int32_t y, int32_t s) {
    const uint32_t n = uint32_t(x * 37 + y * 101 + s * 59);
    if (BytesPerSample(c.layout) == 1) return (n ^ uint32_t(x * y)) & 0xFF;
    static const uint32_t kSteps[] = {0, 1, 128, 129, 257, 32767, 32768, 32896, 65407, 65408, 65534, 65535};
    return n % 3 == 0 ? kSteps[n / 3 % 12] : (n * 2654435761u) & 0xFFFF;
}

// The pixels of a case, in its layout, rows `stride` bytes apart (more than they need, so that
// the writer must follow the stride).
std::vector<uint8_t> PixelsOf(const WriterCase& c, int64_t* stride) {
    const int32_t bytes = BytesPerPixel(c.layout);
    *stride = int64_t(c.width) * bytes + 5;
    std::vector<uint8_t> pixels(size_t(*stride) * size_t(c.height), 0xCD);
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x)
            for (int32_t s = 0; s < SamplesPerPixel(c.layout); ++s) {
                uint8_t* at = pixels.data() + y * *stride + x * bytes + s * BytesPerSample(c.layout);
                const uint32_t value = SampleAt(c, x, y, s);
                if (BytesPerSample(c.layout) == 1) {
                    *at = uint8_t(value);
                } else {
                    const uint16_t wide = uint16_t(value);
                    std::memcpy(at, &wide, 2);
                }
            }
    return pixels;
}

// What a tile of the case must show: RGB, or RGBA with alpha, 8 bits, top row first.
std::vector<uint8_t> ShownPixels(const WriterCase& c) {
    std::vector<uint8_t> shown;
    auto eight = [&](uint32_t v) { return uint8_t(BytesPerSample(c.layout) == 1 ? v : (v * 255 + 32767) / 65535); };
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) {
            for (int32_t s = 0; s < 3; ++s) shown.push_back(eight(SampleAt(c, x, y, IsGrey(c.layout) ? 0 : s)));
            if (HasAlpha(c.layout)) shown.push_back(eight(SampleAt(c, x, y, 3)));
        }
    return shown;
}

// A real sRGB profile (made by Pillow, beside the reader's fixtures), which ImageMagick reads.
std::vector<uint8_t> Profile() { return ReadBytes(std::string(TOLVEK_BMP_FIXTURES) + "/im-24-v5-profile-9x6.icc"); }

TEST(BitmapWriter, EveryLayoutGivesATileThatReadsBackAsItsPixels) {
    TempFolder folder;
    const char* out = std::getenv("TOLVEK_BMP_WRITER_OUT");
    const std::vector<uint8_t> profile = Profile();
    ASSERT_FALSE(profile.empty());
    for (const WriterCase& c : kWriterCases) {
        SCOPED_TRACE(c.name);
        int64_t stride = 0;
        const std::vector<uint8_t> pixels = PixelsOf(c, &stride);
        PixelBand band;
        band.layout = c.layout;
        band.width = c.width;
        band.height = c.height;
        band.stride = stride;
        band.pixels = pixels.data();
        TileEncoding encoding;
        if (c.profile) {
            encoding.profile = profile.data();
            encoding.profileBytes = profile.size();
        }
        EncodedTile tile;
        ASSERT_EQ(kBitmapFormat.encodeTile(band, encoding, &tile), kTileWritten);
        const uint8_t* bytes = static_cast<const uint8_t*>(tile.bytes);
        const std::vector<uint8_t> file(bytes, bytes + tile.count);
        std::free(tile.bytes);
        EXPECT_FALSE(tile.lossless);

        // The header: 24 bits in a 40-byte header, a V5 one with alpha or a profile; alpha
        // through BI_BITFIELDS' masks; rows bottom-up, each padded with zeros to 4 bytes.
        const bool alpha = HasAlpha(c.layout);
        const uint32_t infoSize = alpha || c.profile ? 124 : 40;
        const uint32_t bits = alpha ? 32 : 24;
        const uint32_t rowStride = (uint32_t(c.width) * bits / 8 + 3) / 4 * 4;
        const uint32_t pixelBytes = rowStride * uint32_t(c.height);
        ASSERT_EQ(file.size(), 14 + infoSize + pixelBytes + (c.profile ? profile.size() : 0));
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(GetU32(file, 2), file.size());
        EXPECT_EQ(GetU32(file, 10), 14 + infoSize);
        EXPECT_EQ(GetU32(file, 14), infoSize);
        EXPECT_EQ(int32_t(GetU32(file, 18)), c.width);
        EXPECT_EQ(int32_t(GetU32(file, 22)), c.height);
        EXPECT_EQ(GetU16(file, 26), 1);
        EXPECT_EQ(GetU16(file, 28), bits);
        EXPECT_EQ(GetU32(file, 30), alpha ? 3u : 0u);
        EXPECT_EQ(GetU32(file, 34), pixelBytes);
        if (alpha) {
            EXPECT_EQ(GetU32(file, 54), 0x00FF0000u);
            EXPECT_EQ(GetU32(file, 58), 0x0000FF00u);
            EXPECT_EQ(GetU32(file, 62), 0x000000FFu);
            EXPECT_EQ(GetU32(file, 66), 0xFF000000u);
        }
        if (infoSize == 124) {
            EXPECT_EQ(GetU32(file, 14 + 56), c.profile ? 0x4D424544u : 0x73524742u);
        }
        if (c.profile) {
            EXPECT_EQ(GetU32(file, 14 + 112), infoSize + pixelBytes);
            EXPECT_EQ(GetU32(file, 14 + 116), profile.size());
            EXPECT_EQ(std::vector<uint8_t>(file.end() - ptrdiff_t(profile.size()), file.end()), profile);
        }
        for (int32_t y = 0; y < c.height; ++y)
            for (uint32_t i = uint32_t(c.width) * bits / 8; i < rowStride; ++i)
                EXPECT_EQ(file[14 + infoSize + y * rowStride + i], 0) << "pad byte of stored row " << y;

        // Loaded again, it is a bitmap of the same layout whose reader serves the same pixels
        // and the same profile.
        const std::string path = folder.File(std::string(c.name) + ".bmp");
        WriteBytes(path, file);
        SourceImage image;
        InitSourceImage(&image);
        ASSERT_EQ(LoadSourceImage(&image, nullptr, path.c_str(), 0), 1);
        EXPECT_EQ(image.layout, alpha ? kPixelsRgba8 : kPixelsRgb8);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.topDown, 0);
        PlanByBlocks(&image, 1, 2);
        ASSERT_EQ(image.planValid, 1);
        RunStart start;
        start.image = &image;
        const uint8_t* found = nullptr;
        size_t foundBytes = 0;
        PixelReader* reader = kBitmapFormat.openReader(start, &found, &foundBytes);
        EXPECT_EQ(std::vector<uint8_t>(found, found + foundBytes), c.profile ? profile : std::vector<uint8_t>());
        std::vector<uint8_t> read;
        for (int32_t row = 0; row < image.rows; ++row) {
            PixelBand back;
            ASSERT_EQ(kBitmapFormat.readBand(reader, row, 0, &back), kTileWritten);
            ASSERT_EQ(back.width, c.width);
            for (int32_t y = 0; y < back.height; ++y)
                read.insert(read.end(), back.pixels + y * back.stride,
                            back.pixels + y * back.stride + back.width * BytesPerPixel(back.layout));
        }
        kBitmapFormat.closeReader(reader);
        const std::vector<uint8_t> shown = ShownPixels(c);
        EXPECT_EQ(read, shown);

        if (out != nullptr) {
            const std::string base = std::string(out) + kSeparator + c.name;
            WriteBytes(base + ".bmp", file);
            WriteBytes(base + (alpha ? ".rgba" : ".rgb"), shown);
            if (c.profile) WriteBytes(base + ".icc", profile);
        }
    }
}

// A tile larger than a BMP file can hold (its size is a 32-bit field) is not written; its
// pixels are never read.
TEST(BitmapWriter, ATileTooLargeForABitmapFileIsNotWritten) {
    PixelBand band;
    band.layout = kPixelsRgb8;
    band.width = 40000;
    band.height = 40000;
    band.stride = 120000;
    EncodedTile tile;
    EXPECT_EQ(kBitmapFormat.encodeTile(band, TileEncoding(), &tile), kTileNotWritten);
    EXPECT_EQ(tile.bytes, nullptr);
}

}  // namespace

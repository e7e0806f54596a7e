// The PNG reader and writer through the format's row: PNG files that ImageMagick and Pillow
// wrote, served as bands whose pixels are those the independent readers decode; damaged, changed
// and stopped sources; tiles written from every layout and decoded back.
#include "formats/png/png_reader.h"
#include "formats/png/png_writer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spng.h>
#include <zlib.h>

#include "formats/bmp/bmp_format.h"
#include "formats/png/png_format.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_folder.h"
#include "formats/unverified_tiles.h"
#include "tiles/tile_run.h"

namespace {

struct ReaderFixture {
    const char* name;
    int32_t width, height;
    PixelLayout layout;
    const uint8_t* file;
    size_t fileBytes;
    const uint8_t* pixels;  // as decoded by Pillow or ImageMagick; 16-bit samples little-endian
    size_t pixelBytes;
    const uint8_t* profile;
    size_t profileBytes;
};

#include "tests/formats/png/png_reader_fixtures.inc"

// Sample `index` of `pixels` as a number, whichever order the machine keeps its bytes in.
uint32_t SampleOf(const uint8_t* pixels, PixelLayout layout, size_t index, bool littleEndian) {
    if (BytesPerSample(layout) == 1) return pixels[index];
    const uint8_t* at = pixels + 2 * index;
    if (littleEndian) return uint32_t(at[0]) | uint32_t(at[1]) << 8;
    uint16_t sample;
    std::memcpy(&sample, at, 2);
    return sample;
}

// A reading of the whole plan band by band, in the walk's order.
struct Reading {
    int ended = kTileWritten;  // what ended it: kTileWritten when every band was served
    int32_t served = 0;
    int32_t mostColumns = 0;   // in one band
    std::vector<std::string> differences;
    std::vector<uint8_t> profile;
};

// Reads every band of `image`, comparing each with `expected` (`layout` rows of the whole
// picture, 16-bit samples little-endian) where that is given.
Reading ReadAll(const SourceImage& image, uint64_t budget, const uint8_t* expected,
                const std::atomic<int32_t>* stop = nullptr, int32_t stopAfter = -1, std::atomic<int32_t>* stopping = nullptr) {
    RunStart start;
    start.image = &image;
    start.bandBudget = budget;
    start.stop = stop;
    Reading reading;
    const uint8_t* profile = nullptr;
    size_t profileBytes = 0;
    PixelReader* reader = kPngFormat.openReader(start, &profile, &profileBytes);
    reading.profile.assign(profile, profile + profileBytes);
    const int32_t samples = SamplesPerPixel(image.layout);
    for (int32_t row = 0; row < image.rows && reading.ended == kTileWritten; ++row) {
        for (int32_t column = 0; column < image.columns;) {
            if (reading.served == stopAfter && stopping != nullptr) *stopping = 1;
            PixelBand band;
            int result = kPngFormat.readBand(reader, row, column, &band);
            if (result != kTileWritten) {
                reading.ended = result;
                break;
            }
            ++reading.served;
            int32_t end = column;
            while (end < image.columns && TileLeftAt(&image, end) < band.left + band.width) ++end;
            if (band.left != TileLeftAt(&image, column) || band.top != TileTopAt(&image, row) ||
                band.height != TileHeightAt(&image, row) || band.layout != image.layout ||
                TileLeftAt(&image, end - 1) + TileWidthAt(&image, end - 1) != band.left + band.width)
                reading.differences.push_back("band " + std::to_string(row) + "/" + std::to_string(column) +
                                              " is not whole tiles of its row");
            if (end - column > reading.mostColumns) reading.mostColumns = end - column;
            for (int32_t y = 0; expected != nullptr && y < band.height; ++y)
                for (int32_t x = 0; x < band.width * samples; ++x) {
                    const size_t at = (size_t(band.top + y) * size_t(image.width) + size_t(band.left)) * samples + x;
                    uint32_t got = SampleOf(band.pixels + y * band.stride, image.layout, size_t(x), false);
                    uint32_t want = SampleOf(expected, image.layout, at, true);
                    if (got != want && reading.differences.size() < 5)
                        reading.differences.push_back("row " + std::to_string(band.top + y) + " sample " +
                                                      std::to_string(band.left * samples + x) + ": " +
                                                      std::to_string(got) + " for " + std::to_string(want));
                }
            column = end;
        }
    }
    kPngFormat.closeReader(reader);
    return reading;
}

class PngReaderTest : public ::testing::Test {
protected:
    void Load(const std::vector<uint8_t>& file, int32_t tileWidth, int32_t tileHeight) {
        WriteBytes(source_, file);
        InitSourceImage(&image_);
        ASSERT_EQ(LoadSourceImage(&image_, nullptr, source_.c_str(), 0), 1);
        PlanBySize(&image_, tileWidth, tileHeight);
        ASSERT_EQ(image_.planValid, 1);
    }

    TempFolder folder_;
    std::string source_ = folder_.File("source.png");
    SourceImage image_;
    BoxCatcher boxes_;
};

// Every kind of PNG is served in its layout with the pixels that Pillow or ImageMagick decode,
// its profile as written: in whole bands, and in slices of one tile column each.
TEST_F(PngReaderTest, EveryKindIsServedAsIndependentReadersDecodeIt) {
    for (const ReaderFixture& fixture : kReaderFixtures) {
        SCOPED_TRACE(fixture.name);
        ASSERT_EQ(fixture.pixelBytes, size_t(fixture.width) * fixture.height * BytesPerPixel(fixture.layout));
        Load(std::vector<uint8_t>(fixture.file, fixture.file + fixture.fileBytes), 4, 3);
        EXPECT_EQ(image_.layout, fixture.layout);
        for (uint64_t budget : {uint64_t(kBandBudgetBytes), uint64_t(1)}) {
            Reading reading = ReadAll(image_, budget, fixture.pixels);
            EXPECT_EQ(reading.ended, kTileWritten);
            EXPECT_EQ(reading.differences, std::vector<std::string>());
            EXPECT_EQ(reading.mostColumns, budget == 1 ? 1 : image_.columns);
            EXPECT_EQ(reading.profile, std::vector<uint8_t>(fixture.profile, fixture.profile + fixture.profileBytes));
        }
    }
    EXPECT_EQ(boxes_.Take(), std::vector<CaughtBox>());
}

// An interlaced image whose last passes hold no rows (one row high, one pixel) ends where libspng
// tells it, at the row asked for after its last one: it is served whole.
TEST_F(PngReaderTest, AnInterlacedImageWithEmptyLastPassesIsServed) {
    for (const PngShape& shape : {PngShape{13, 1, 8, 2, true}, PngShape{2, 1, 8, 2, true}}) {
        SCOPED_TRACE(shape.width);
        Load(MakePng(shape), 1, 1);
        const std::vector<uint8_t> pixels = PngPixels(shape);  // RGB, 8 bits: the layout's bytes
        for (uint64_t budget : {uint64_t(kBandBudgetBytes), uint64_t(1)}) {
            Reading reading = ReadAll(image_, budget, pixels.data());
            EXPECT_EQ(reading.ended, kTileWritten);
            EXPECT_EQ(reading.differences, std::vector<std::string>());
        }
    }
}

// A band holds as many whole tile columns as the budget takes, one at least.
TEST_F(PngReaderTest, BandsKeepToTheBudget) {
    Load(MakePng(PngShape{100, 20, 16, 6}), 10, 7);  // a tile row of 10 columns, 800 bytes a row
    struct Case {
        uint64_t budget;
        int32_t columns;
    } cases[] = {{1, 1}, {560, 1}, {1119, 1}, {1120, 2}, {3 * 560, 3}, {5599, 9}, {5600, 10}, {kBandBudgetBytes, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.budget);
        Reading reading = ReadAll(image_, c.budget, nullptr);
        EXPECT_EQ(reading.ended, kTileWritten);
        EXPECT_EQ(reading.mostColumns, c.columns);
    }
}

std::vector<uint8_t> Spoiled(std::vector<uint8_t> file, const std::string& kind) {
    std::vector<PngChunkAt> chunks = ListPngChunks(file);
    PngChunkAt last{};
    for (const PngChunkAt& chunk : chunks)
        if (chunk.type == "IDAT") last = chunk;
    const size_t data = last.offset + 8;
    if (kind == "image data cut short") {
        file.resize(data + last.length * 3 / 4);
    } else if (kind == "bad CRC in the last image data") {
        file[data + last.length] ^= 0x01;
    } else if (kind == "Adler-32 spoiled behind valid CRCs") {
        file[data + last.length - 1] ^= 0x01;
        MendPngCrc(&file, last);
    } else if (kind == "bad CRC in the end chunk") {
        file[chunks.back().offset + 8] ^= 0x01;
    }
    return file;
}

// A source damaged after its first rows is refused at the first band: no band is served from it,
// whole or in slices, interlaced or not.
TEST_F(PngReaderTest, DamageAnywhereIsFoundBeforeTheFirstBand) {
    const PngShape shapes[] = {{120, 90, 8, 2}, {120, 90, 4, 3}, {61, 47, 16, 6, true}};
    for (const PngShape& shape : shapes)
        for (const char* kind : {"image data cut short", "bad CRC in the last image data",
                                 "Adler-32 spoiled behind valid CRCs", "bad CRC in the end chunk"}) {
            SCOPED_TRACE(std::string(kind) + ", " + std::to_string(shape.colorType) + "/" + std::to_string(shape.bitDepth));
            Load(Spoiled(MakePng(shape), kind), 30, 20);
            for (uint64_t budget : {uint64_t(kBandBudgetBytes), uint64_t(1)}) {
                Reading reading = ReadAll(image_, budget, nullptr);
                EXPECT_EQ(reading.served, 0);
                EXPECT_EQ(reading.ended, kTileSourceDamaged);
            }
        }
    EXPECT_EQ(boxes_.Take(), std::vector<CaughtBox>());
}

// A source written again since it was loaded serves nothing: another picture of the same kind
// and size, and another kind (a transparency that changes the layout).
TEST_F(PngReaderTest, ASourceChangedSinceTheLoadServesNothing) {
    PngShape otherPicture{40, 30, 8, 2};
    otherPicture.seed = 9;
    const std::vector<uint8_t> replacements[] = {
        MakePng(otherPicture), WithPngChunk(MakePng(PngShape{40, 30, 8, 2}), "tRNS", {0, 1, 0, 2, 0, 3})};
    for (const std::vector<uint8_t>& replacement : replacements) {
        Load(MakePng(PngShape{40, 30, 8, 2}), 10, 10);
        WriteBytes(source_, replacement);
        Reading reading = ReadAll(image_, kBandBudgetBytes, nullptr);
        EXPECT_EQ(reading.served, 0);
        EXPECT_EQ(reading.ended, kTileSourceFailed);
    }
    std::remove(source_.c_str());
    EXPECT_EQ(ReadAll(image_, kBandBudgetBytes, nullptr).ended, kTileSourceFailed);
}

// The stop is answered at the first band (during the verification) and at any later one.
TEST_F(PngReaderTest, AStopEndsTheReading) {
    for (bool interlaced : {false, true}) {
        Load(MakePng(PngShape{90, 60, 8, 6, interlaced}), 30, 20);
        for (int32_t after : {0, 1, 2}) {
            SCOPED_TRACE(after);
            std::atomic<int32_t> stop{0};
            Reading reading = ReadAll(image_, 1, nullptr, &stop, after, &stop);
            EXPECT_EQ(reading.served, after);
            EXPECT_EQ(reading.ended, kTileStopped);
        }
    }
}

// The pixels of a PNG tile written from a band, decoded back in its own format (16-bit samples
// in the machine's order), and its profile.
struct WrittenTile {
    int result = 0;
    int bitDepth = 0, colorType = 0, interlaced = -1;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> profile;
    std::string profileName;
};

WrittenTile Write(const PixelBand& band, const TileEncoding& encoding) {
    WrittenTile written;
    EncodedTile tile;
    written.result = kPngFormat.encodeTile(band, encoding, &tile);
    if (written.result != kTileWritten) return written;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, tile.bytes, tile.count);
    spng_ihdr ihdr;
    size_t bytes = 0;
    if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_PNG, &bytes) == 0) {
        written.bitDepth = ihdr.bit_depth;
        written.colorType = ihdr.color_type;
        written.interlaced = ihdr.interlace_method;
        written.pixels.resize(bytes);
        if (spng_decode_image(ctx, written.pixels.data(), bytes, SPNG_FMT_PNG, 0) != 0) written.pixels.clear();
        spng_iccp iccp;
        if (spng_get_iccp(ctx, &iccp) == 0) {
            written.profile.assign(iccp.profile, iccp.profile + iccp.profile_len);
            written.profileName = iccp.profile_name;
        }
    }
    spng_ctx_free(ctx);
    std::free(tile.bytes);
    return written;
}

// Every layout is written as a PNG of its own colour type and depth, exactly, from a part of a
// wider band (a stride longer than the tile's rows), with the profile where one is given.
TEST_F(PngReaderTest, TilesAreWrittenFromEveryLayoutExactly) {
    struct Case {
        PixelLayout layout;
        int bitDepth, colorType;
    } cases[] = {{kPixelsGrey8, 8, 0},  {kPixelsRgb8, 8, 2},  {kPixelsRgba8, 8, 6},
                 {kPixelsGrey16, 16, 0}, {kPixelsRgb16, 16, 2}, {kPixelsRgba16, 16, 6}};
    std::vector<uint8_t> profile(3000);
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 7 + i / 255);
    for (const Case& c : cases)
        for (bool withProfile : {false, true}) {
            SCOPED_TRACE(std::to_string(c.layout) + (withProfile ? " with a profile" : ""));
            const int32_t pixelBytes = BytesPerPixel(c.layout), width = 17, height = 5;
            std::vector<uint8_t> wide(size_t(width + 6) * pixelBytes * height);
            for (size_t i = 0; i < wide.size(); ++i) wide[i] = uint8_t(i * 131 + (i >> 5));
            PixelBand band{c.layout, 10, 20, width + 6, height, int64_t(width + 6) * pixelBytes, wide.data()};
            PixelBand part = PartOfBand(band, 13, 20, width, height);
            TileEncoding encoding;
            if (withProfile) encoding.profile = profile.data(), encoding.profileBytes = profile.size();
            WrittenTile tile = Write(part, encoding);
            ASSERT_EQ(tile.result, kTileWritten);
            EXPECT_EQ(tile.bitDepth, c.bitDepth);
            EXPECT_EQ(tile.colorType, c.colorType);
            EXPECT_EQ(tile.interlaced, 0);
            std::vector<uint8_t> expected;
            for (int32_t y = 0; y < height; ++y)
                expected.insert(expected.end(), part.pixels + y * part.stride, part.pixels + y * part.stride + width * pixelBytes);
            EXPECT_EQ(tile.pixels, expected);
            EXPECT_EQ(tile.profile, withProfile ? profile : std::vector<uint8_t>());
            EXPECT_EQ(tile.profileName, withProfile ? kPngTileProfileName : "");
        }
}

// Tiles written from the bands of a source with a profile carry it; a band of no pixels is
// not written.
TEST_F(PngReaderTest, TilesFromASourceCarryItsProfile) {
    PngShape shape{23, 11, 16, 2};
    shape.iccpBytes = 700;
    Load(MakePng(shape), 8, 6);
    RunStart start;
    start.image = &image_;
    const uint8_t* profile = nullptr;
    size_t profileBytes = 0;
    PixelReader* reader = kPngFormat.openReader(start, &profile, &profileBytes);
    PixelBand band;
    ASSERT_EQ(kPngFormat.readBand(reader, 1, 0, &band), kTileWritten);
    EXPECT_EQ(std::vector<uint8_t>(profile, profile + profileBytes), PngProfile(shape));
    TileEncoding encoding;
    encoding.profile = profile;
    encoding.profileBytes = profileBytes;
    WrittenTile tile = Write(PartOfBand(band, 8, 6, 8, 5), encoding);
    EXPECT_EQ(tile.result, kTileWritten);
    EXPECT_EQ(tile.profile, PngProfile(shape));
    EXPECT_EQ(Write(PartOfBand(band, 8, 6, 0, 5), encoding).result, kTileNotWritten);
    kPngFormat.closeReader(reader);
}

// A large source is read beside its verification: its first band is served before the damage
// further on is found, and the verdict tells it; the whole source verified, the verdict passes.
// (A file cut short to below the size of a large one is verified before its first band.)
TEST_F(PngReaderTest, ALargeSourceIsServedWhileItIsVerified) {
    std::vector<std::string> kinds = {""};
    kinds.insert(kinds.end(), std::begin(kDamagedPngKinds), std::end(kDamagedPngKinds));
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind.empty() ? "whole" : kind);
        const std::vector<uint8_t> file = kind.empty() ? MakePng(kLargePngShape) : DamagedPng(kind, kLargePngShape);
        Load(file, 256, 256);
        RunStart start;
        start.image = &image_;
        const uint8_t* profile = nullptr;
        size_t profileBytes = 0;
        PixelReader* reader = kPngFormat.openReader(start, &profile, &profileBytes);
        PixelBand band;
        const int first = kPngFormat.readBand(reader, 0, 0, &band);
        if (int64_t(file.size()) < kEarlyTilesFromBytes) {
            EXPECT_EQ(first, kTileSourceDamaged);
            kPngFormat.closeReader(reader);
            continue;
        }
        EXPECT_EQ(first, kTileWritten);
        int ended = kTileWritten;
        for (int32_t row = 1; row < image_.rows && ended == kTileWritten; ++row)
            ended = kPngFormat.readBand(reader, row, 0, &band);
        const int verdict = kPngFormat.verdict(reader, true);
        EXPECT_EQ(verdict, kind.empty() ? kTileWritten : kTileSourceDamaged);
        if (ended != kTileWritten) {
            EXPECT_EQ(ended, kTileSourceDamaged) << "a band that fails while the source is verified";
        }
        kPngFormat.closeReader(reader);
    }
}

// Converted, a large source's tiles take their own names only once it has passed, kept in memory
// or in files meanwhile: every tile of a whole source, exact, and not one file of a damaged one,
// whatever the damage.
TEST_F(PngReaderTest, ALargeSourceConvertedLeavesTilesOnlyOnceVerified) {
    std::vector<std::string> kinds = {""};
    kinds.insert(kinds.end(), std::begin(kDamagedPngKinds), std::end(kDamagedPngKinds));
    const std::vector<uint8_t> pixels = PngPixels(kLargePngShape);
    for (const std::string& kind : kinds) {
        for (uint64_t held : {kUnverifiedTilesHeldBytes, uint64_t(0)}) {
            SCOPED_TRACE((kind.empty() ? "whole" : kind) + ", held in memory up to " + std::to_string(held));
            Load(kind.empty() ? MakePng(kLargePngShape) : DamagedPng(kind, kLargePngShape), 256, 256);
            TempFolder cut;
            TileNaming naming;
            StartTileNaming(&image_, cut.Path().c_str(), &naming, &kBitmapFormat);
            std::atomic<int32_t> stop{0};
            const RunTally tally = CutAllTiles(
                &image_, &naming, &stop, [](void*, int32_t, int32_t, int, const char*) { return false; }, nullptr, nullptr,
                TileEncoding().quality, held);
            const std::vector<std::string> files = ListFolder(cut.Path());
            if (!kind.empty()) {
                EXPECT_EQ(tally.failure, kTileSourceDamaged);
                EXPECT_EQ(tally.written, 0);
                EXPECT_EQ(files, std::vector<std::string>());
                continue;
            }
            EXPECT_EQ(tally.failure, 0);
            ASSERT_EQ(tally.written, 7 * 7);
            ASSERT_EQ(files.size(), size_t(7 * 7));
            for (int32_t row = 0; row < image_.rows; ++row)
                for (int32_t column = 0; column < image_.columns; ++column) {
                    char name[48];
                    std::snprintf(name, sizeof name, "source[%02d][%02d].bmp", row + 1, column + 1);
                    const std::vector<uint8_t> tile = ReadBytes(cut.File(name));
                    const int32_t width = TileWidthAt(&image_, column), height = TileHeightAt(&image_, row);
                    ASSERT_GE(tile.size(), 54u) << name;
                    const uint32_t offset = GetU32(tile, 10);
                    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
                    ASSERT_EQ(GetU16(tile, 28), 24) << name;
                    ASSERT_EQ(GetU32(tile, 18), uint32_t(width)) << name;
                    const bool topDown = int32_t(GetU32(tile, 22)) < 0;
                    ASSERT_EQ(topDown ? -int32_t(GetU32(tile, 22)) : int32_t(GetU32(tile, 22)), height) << name;
                    ASSERT_GE(tile.size(), offset + stride * size_t(height)) << name;
                    const std::vector<uint8_t> expected =
                        PackedRegion(pixels, kLargePngShape.width, 24, int32_t(TileLeftAt(&image_, column)),
                                     int32_t(TileTopAt(&image_, row)), width, height);
                    bool same = true;
                    for (int32_t y = 0; y < height && same; ++y) {  // blue first
                        const size_t stored = size_t(topDown ? y : height - 1 - y);
                        for (int32_t x = 0; x < width && same; ++x)
                            for (int c = 0; c < 3; ++c)
                                same = same && tile[offset + stored * stride + size_t(x) * 3 + size_t(2 - c)] ==
                                                   expected[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)];
                    }
                    EXPECT_TRUE(same) << name << ": pixels differ";
                }
        }
    }
    EXPECT_EQ(boxes_.Take(), std::vector<CaughtBox>());
}

// Converted into a folder where no tile can be written, a large source's verdict is awaited
// without its bands reaching the end: the rows are decoded for it then. Every tile is counted
// unsaved, and a damaged source is refused.
TEST_F(PngReaderTest, ALargeSourceWhoseTilesCannotBeWrittenIsVerifiedWithoutThem) {
    for (const std::string& kind : {std::string(), std::string("a row of an unknown filter, every checksum right")}) {
        SCOPED_TRACE(kind.empty() ? "whole" : kind);
        Load(kind.empty() ? MakePng(kLargePngShape) : DamagedPng(kind, kLargePngShape), 256, 256);
        TileNaming naming;
        const std::string nowhere = folder_.File("no-such-folder");
        StartTileNaming(&image_, nowhere.c_str(), &naming, &kBitmapFormat);
        std::atomic<int32_t> stop{0};
        // Kept in files only, which cannot be written.
        const RunTally tally = CutAllTiles(
            &image_, &naming, &stop, [](void*, int32_t, int32_t, int, const char*) { return false; }, nullptr, nullptr,
            TileEncoding().quality, 0);
        EXPECT_EQ(tally.written, 0);
        EXPECT_EQ(tally.failure, kind.empty() ? 0 : kTileSourceDamaged);
        EXPECT_EQ(tally.unsaved, 7 * 7);
        EXPECT_EQ(ListFolder(folder_.Path()), std::vector<std::string>{"source.png"});
    }
    EXPECT_EQ(boxes_.Take(), std::vector<CaughtBox>());
}

}  // namespace

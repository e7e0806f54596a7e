#include "formats/bmp/bmp_tiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "formats/bmp/bitmap_header.h"
#include "formats/source_load.h"
#include "image/split_plan.h"
#include "platform/files.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/expected_tile.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"
#include "tiles/tile_run.h"

namespace {

const char kMemoryShort[] = "メモリが不足しています\n分割数を多くしてください";

SourceImage PlannedImage(int32_t width, int32_t height, int32_t bits, int32_t tileWidth, int32_t tileHeight) {
    SourceImage image;
    InitSourceImage(&image);
    image.width = width;
    image.height = height;
    image.bitsPerPixel = bits;
    image.loaded = 1;
    PlanBySize(&image, tileWidth, tileHeight);
    return image;
}

struct GeometryCase {
    int32_t column, row;
    int32_t width, height;
    int64_t rowBytes, stride, firstRow, firstReadOffset, sizeImage, fileSize;
};

// Source 250 × 80 at 24 bits, size plan 100 × 30, pixels at byte 54.
const GeometryCase kGeometryCases[] = {
    {0, 0, 100, 30, 300, 300, 50, 37654, 9000, 9054},
    {2, 0, 50, 30, 150, 152, 50, 38254, 4560, 4614},
    {1, 1, 100, 30, 300, 300, 20, 15394, 9000, 9054},
    {0, 2, 100, 20, 300, 300, 0, 54, 6000, 6054},
};

TEST(TileGeometry, WorkedExample) {
    SourceImage image = PlannedImage(250, 80, 24, 100, 30);
    for (const GeometryCase& c : kGeometryCases) {
        TileGeometry tile = ComputeTileGeometry(&image, c.column, c.row);
        EXPECT_EQ(tile.width, c.width);
        EXPECT_EQ(tile.height, c.height);
        EXPECT_EQ(tile.rowBytes, c.rowBytes);
        EXPECT_EQ(tile.stride, c.stride);
        EXPECT_EQ(tile.firstRow, c.firstRow);  // the tile's bottom row: the source is stored bottom-up
        EXPECT_EQ(54 + tile.firstOffset, c.firstReadOffset);
        EXPECT_EQ(tile.pixelBytes, c.sizeImage);
        EXPECT_EQ(54 + tile.pixelBytes, c.fileSize);
    }
}

class CutBitmapTileTest : public ::testing::Test {
protected:
    // Writes a source made from `shape`, loads it and plans it in size mode.
    SourceImage Source(const BitmapShape& shape, int32_t tileWidth, int32_t tileHeight) {
        shape_ = shape;
        sourcePath_ = folder_.File("photo.bmp");
        source_ = MakeBitmap(shape);
        WriteBytes(sourcePath_, source_);
        SourceImage image;
        InitSourceImage(&image);
        EXPECT_EQ(LoadSourceImage(&image, nullptr, sourcePath_.c_str(), 1), 1);
        PlanBySize(&image, tileWidth, tileHeight);
        return image;
    }

    std::vector<uint8_t> ExpectedTile(const SourceImage& image, int32_t column, int32_t row) {
        return ::ExpectedTile(shape_, source_, image, column, row);
    }

    void ExpectEveryTileCut(const SourceImage& image) {
        for (int32_t row = 0; row < image.rows; ++row)
            for (int32_t column = 0; column < image.columns; ++column) {
                std::string tilePath = folder_.File("tile.bmp");
                ASSERT_EQ(CutBitmapTile(&image, column, row, tilePath.c_str()), 1) << column << "," << row;
                EXPECT_EQ(ReadBytes(tilePath), ExpectedTile(image, column, row)) << column << "," << row;
            }
    }

    TempFolder folder_;
    BoxCatcher boxes_;
    BitmapShape shape_;
    std::string sourcePath_;
    std::vector<uint8_t> source_;
};

TEST_F(CutBitmapTileTest, WritesTheWorkedExampleByteForByte) {
    SourceImage image = Source(BitmapShape{250, 80, 24}, 100, 30);
    std::string tilePath = folder_.File("t.bmp");
    ASSERT_EQ(CutBitmapTile(&image, 2, 0, tilePath.c_str()), 1);
    std::vector<uint8_t> tile = ReadBytes(tilePath);
    ASSERT_EQ(tile.size(), 4614u);
    EXPECT_EQ(tile[0], 'B');
    EXPECT_EQ(tile[1], 'M');
    EXPECT_EQ(GetU32(tile, 2), 4614u);
    EXPECT_EQ(GetU32(tile, 6), 0u);
    EXPECT_EQ(GetU32(tile, 10), 54u);
    EXPECT_EQ(GetU32(tile, 14), 40u);
    EXPECT_EQ(GetU32(tile, 18), 50u);
    EXPECT_EQ(GetU32(tile, 22), 30u);
    EXPECT_EQ(GetU16(tile, 26), 1u);
    EXPECT_EQ(GetU16(tile, 28), 24u);
    EXPECT_EQ(GetU32(tile, 30), 0u);
    EXPECT_EQ(GetU32(tile, 34), 4560u);
    EXPECT_EQ(GetU32(tile, 38), 3780u);
    EXPECT_EQ(GetU32(tile, 42), 2835u);
    for (int rowEnd = 54 + 150; rowEnd < 4614; rowEnd += 152) {
        EXPECT_EQ(tile[rowEnd], 0);  // the tile's own two pad bytes, never the source's
        EXPECT_EQ(tile[rowEnd + 1], 0);
    }
    EXPECT_EQ(tile, ExpectedTile(image, 2, 0));
}

TEST_F(CutBitmapTileTest, EveryTileOfEveryLayoutHoldsTheSourcePixels) {
    const BitmapShape shapes[] = {
        {250, 80, 24},                             // source rows padded by 2
        {37, 23, 24},                              // odd sizes everywhere
        {33, 17, 32},                              // no padding at 32 bits
        {33, 17, 32, HeaderKind::kPlainWithMasks}, // masks after the header
        {33, 17, 32, HeaderKind::kPlainWithAlpha},
        {30, 11, 24, HeaderKind::kV4},
        {30, 11, 32, HeaderKind::kV5},
        {30, 11, 24, HeaderKind::kV5, -1, 36},     // something between header and pixels
    };
    for (const BitmapShape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << "@" << shape.bitsPerPixel << " kind "
                                        << int(shape.kind));
        SourceImage image = Source(shape, 16, 7);
        ASSERT_EQ(image.planValid, 1);
        ExpectEveryTileCut(image);
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

// Tall tiles (bands of 170 rows), each on its own and through one kept buffer, in both depths,
// with pad bytes on both sides.
TEST_F(CutBitmapTileTest, TallTilesComeOutOfTheirBand) {
    for (const BitmapShape& shape : {BitmapShape{41, 420, 24}, BitmapShape{23, 333, 32}}) {
        SCOPED_TRACE(shape.width);
        ExpectEveryTileCut(Source(shape, 10, 170));
        SourceImage image = Source(shape, 10, 170);
        TileBuffer buffer;
        for (int32_t row = 0; row < image.rows; ++row)
            for (int32_t column = 0; column < image.columns; ++column) {
                std::string tilePath = folder_.File("tile.bmp");
                ASSERT_EQ(CutBitmapTile(&image, column, row, tilePath.c_str(), &buffer), 1);
                EXPECT_EQ(ReadBytes(tilePath), ExpectedTile(image, column, row)) << column << "," << row;
            }
        ReleaseTileBuffer(&buffer);
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(CutBitmapTileTest, ABufferKeptFromTileToTileLeavesNothingOfTheTileBefore) {
    // Tiles of 300 bytes a row and of 150 (padded to 152) in turn, forwards and backwards: the
    // pad bytes of a narrow tile lie where the wide one before it had pixels.
    for (const BitmapShape& shape : {BitmapShape{250, 80, 24}, BitmapShape{37, 23, 24}}) {
        SourceImage image = Source(shape, shape.width == 250 ? 100 : 10, shape.width == 250 ? 30 : 7);
        std::vector<std::pair<int32_t, int32_t>> order;
        for (int32_t row = 0; row < image.rows; ++row)
            for (int32_t column = 0; column < image.columns; ++column) order.emplace_back(column, row);
        std::vector<std::pair<int32_t, int32_t>> backwards(order.rbegin(), order.rend());
        order.insert(order.end(), backwards.begin(), backwards.end());
        TileBuffer buffer;
        for (const auto& tile : order) {
            std::string tilePath = folder_.File("tile.bmp");
            ASSERT_EQ(CutBitmapTile(&image, tile.first, tile.second, tilePath.c_str(), &buffer), 1);
            EXPECT_EQ(ReadBytes(tilePath), ExpectedTile(image, tile.first, tile.second))
                << shape.width << ": " << tile.first << "," << tile.second;
        }
        EXPECT_NE(buffer.block, nullptr);
        ReleaseTileBuffer(&buffer);
        EXPECT_EQ(buffer.block, nullptr);
        EXPECT_EQ(buffer.bytes, 0u);
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

#ifndef _WIN32
// Another process cuts the source short and writes it back, again and again, while its tiles
// are cut with one buffer (and so, natively, one view kept from tile to tile): a tile whose
// rows were cut off under its copy is not written; every tile that is written is whole and
// right; the program survives every fault. Each tile takes the file's stamp of the moment as the
// load's, so that the cut reaches the rows.
TEST_F(CutBitmapTileTest, ASourceCutShortWhileItsTilesAreCutLeavesNoBrokenTile) {
    SourceImage image = Source(BitmapShape{1200, 400, 24}, 100, 100);
    std::atomic<bool> cutting{true};
    std::thread shortener([&] {
        int fd = open(sourcePath_.c_str(), O_WRONLY);  // no lock: a process that does not ask
        for (int i = 0; cutting && fd >= 0; ++i) {
            if (ftruncate(fd, off_t(54 + (i % 7) * 1200 * 3 * 40)) != 0) ADD_FAILURE();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            // The same bytes again, in place: the same file, whole.
            if (pwrite(fd, source_.data(), source_.size(), 0) != ssize_t(source_.size())) ADD_FAILURE();
            std::this_thread::sleep_for(std::chrono::microseconds(5000));
        }
        if (fd >= 0) close(fd);
    });
    TileBuffer buffer;
    int written = 0, failed = 0;
    for (int pass = 0; pass < 8; ++pass)
        for (int32_t row = 0; row < image.rows; ++row)
            for (int32_t column = 0; column < image.columns; ++column) {
                std::string tilePath = folder_.File("tile.bmp");
                RemoveFile(tilePath.c_str());
                // The file as it stands now is taken for the loaded one, so that what is tried is
                // a file cut short while its tile is read, not the stamp that tells a change.
                FileHandle now = OpenFileForReading(sourcePath_.c_str());
                if (now != nullptr) {
                    GetOpenFileStamp(now, &image.stamp);
                    CloseFileHandle(now);
                }
                if (CutBitmapTile(&image, column, row, tilePath.c_str(), &buffer) == 1) {
                    ++written;
                    EXPECT_EQ(ReadBytes(tilePath), ExpectedTile(image, column, row)) << column << "," << row;
                } else {
                    ++failed;
                    EXPECT_FALSE(FileExists(tilePath)) << column << "," << row;
                }
            }
    cutting = false;
    shortener.join();
    ReleaseTileBuffer(&buffer);
    std::printf("tiles written %d, not written %d\n", written, failed);
    EXPECT_TRUE(boxes_.Take().empty());
}
#endif

#ifndef _WIN32
// A tile whose write fails partway (here a file size limit, as a full disk does) is not
// processed and leaves no file: neither a short one nor an empty one. The limits fall in the
// file header, in the pixels and just before the last byte. Runs wherever the tests run; the
// program test on a full Windows disk needs a mount.
TEST_F(CutBitmapTileTest, ATileThatCannotBeWrittenWholeLeavesNoFile) {
    SourceImage image = Source(BitmapShape{250, 80, 24}, 100, 30);  // tile 0,0: 9054 bytes
    const rlim_t limits[] = {10, 54, 4096, 9053};
    for (rlim_t bytes : limits) {
        SCOPED_TRACE(bytes);
        std::string tilePath = folder_.File("tile.bmp");
        int written = -1;
        {
            FileSizeLimit limit(bytes);
            ASSERT_TRUE(limit.IsSet());
            written = CutBitmapTile(&image, 0, 0, tilePath.c_str());
        }
        EXPECT_EQ(written, 0);
        EXPECT_FALSE(FileExists(tilePath));
        EXPECT_EQ(ListFolder(folder_.Path()), std::vector<std::string>{"photo.bmp"});
    }
    // Without the limit the same tile is cut whole.
    std::string tilePath = folder_.File("tile.bmp");
    ASSERT_EQ(CutBitmapTile(&image, 0, 0, tilePath.c_str()), 1);
    EXPECT_EQ(ReadBytes(tilePath), ExpectedTile(image, 0, 0));
}
#endif

TEST_F(CutBitmapTileTest, ATileKeepsTheSourceHeaderKind) {
    SourceImage image = Source(BitmapShape{30, 11, 32, HeaderKind::kV5}, 10, 10);
    std::string tilePath = folder_.File("t.bmp");
    ASSERT_EQ(CutBitmapTile(&image, 0, 0, tilePath.c_str()), 1);
    std::vector<uint8_t> tile = ReadBytes(tilePath);
    EXPECT_EQ(GetU32(tile, 10), 138u);
    EXPECT_EQ(GetU32(tile, 14), 124u);
    EXPECT_EQ(GetU32(tile, 30), 3u);           // BI_BITFIELDS
    EXPECT_EQ(GetU32(tile, 14 + 40), 0x00FF0000u);  // the red mask
    EXPECT_EQ(GetU32(tile, 14 + 56), 0x73524742u);  // 'sRGB'
}

struct InfoSizeCase {
    const char* name;
    BitmapShape shape;
    uint32_t infoSize;  // written over the shape's own; 0 keeps it
    bool accepted;
};

// The info header sizes whose fields stand where the 40-byte header has them are read and cut;
// every other size is refused, also when the pixels stand far enough behind it. Every accepted
// tile is checked byte for byte, its header (masks inside it included) copied from the source.
TEST_F(CutBitmapTileTest, InfoHeaderSizesAreAcceptedOrRefusedAndEveryAcceptedOneIsCut) {
    BitmapShape roomy{9, 5, 24};  // a 40-byte header followed by 200 bytes that a larger one could claim
    roomy.gapBytes = 200;
    const InfoSizeCase cases[] = {
        {"40, 24 bits", BitmapShape{9, 5, 24}, 0, true},
        {"52, 24 bits", BitmapShape{9, 5, 24, HeaderKind::kV2}, 0, true},
        {"52, 32 bits, masks in the header", BitmapShape{9, 5, 32, HeaderKind::kV2}, 0, true},
        {"56, 24 bits", BitmapShape{9, 5, 24, HeaderKind::kV3}, 0, true},
        {"56, 32 bits, masks in the header", BitmapShape{9, 5, 32, HeaderKind::kV3}, 0, true},
        {"108, 32 bits", BitmapShape{9, 5, 32, HeaderKind::kV4}, 0, true},
        {"124, 24 bits", BitmapShape{9, 5, 24, HeaderKind::kV5}, 0, true},
        {"12 (OS/2 core)", BitmapShape{9, 5, 24, HeaderKind::kCore}, 0, false},
        {"16", roomy, 16, false},
        {"44", roomy, 44, false},
        {"48", roomy, 48, false},
        {"60", roomy, 60, false},
        {"64 (OS/2 2.x)", roomy, 64, false},
        {"120", roomy, 120, false},
        {"128", roomy, 128, false},
        {"40 behind a gap", roomy, 40, true},
    };
    for (const InfoSizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        shape_ = c.shape;
        source_ = MakeBitmap(c.shape);
        if (c.infoSize != 0) SetU32(source_, 14, c.infoSize);
        sourcePath_ = folder_.File("photo.bmp");
        WriteBytes(sourcePath_, source_);
        SourceImage image;
        InitSourceImage(&image);
        ASSERT_EQ(LoadSourceImage(&image, nullptr, sourcePath_.c_str(), 0), c.accepted ? 1 : 0);
        if (!c.accepted) continue;
        PlanBySize(&image, 4, 2);
        ASSERT_EQ(image.planValid, 1);
        ExpectEveryTileCut(image);
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(CutBitmapTileTest, AProfileBeforeThePixelsTravelsWithEveryTile) {
    BitmapShape shape{12, 6, 24, HeaderKind::kV5, -1, 20};
    std::vector<uint8_t> bytes = MakeBitmap(shape);
    SetU32(bytes, 14 + 56, 0x4D424544);  // 'MBED', the profile in the 20 bytes after the header
    SetU32(bytes, 14 + 112, 124);
    SetU32(bytes, 14 + 116, 20);
    std::string path = folder_.File("profiled.bmp");
    WriteBytes(path, bytes);
    SourceImage image;
    InitSourceImage(&image);
    ASSERT_EQ(LoadSourceImage(&image, nullptr, path.c_str(), 1), 1);
    PlanBySize(&image, 5, 5);
    std::string tilePath = folder_.File("t.bmp");
    ASSERT_EQ(CutBitmapTile(&image, 2, 1, tilePath.c_str()), 1);
    std::vector<uint8_t> tile = ReadBytes(tilePath);
    EXPECT_EQ(GetU32(tile, 10), 158u);
    EXPECT_EQ(std::vector<uint8_t>(tile.begin() + 138, tile.begin() + 158),
              std::vector<uint8_t>(bytes.begin() + 138, bytes.begin() + 158));
}

// The tile file that a cut of the region (x0, y0, w, h) of a file made from `shape` must give,
// worked out from the file's own layout rather than from the cutter's geometry: y0 counts from
// the image's top row; the tile keeps the source's row order and carries a profile stored after
// the source's pixels after its own.
std::vector<uint8_t> TileOfRegion(const BitmapShape& shape, const std::vector<uint8_t>& source, int32_t x0,
                                  int32_t y0, int32_t w, int32_t h) {
    bool topDown = shape.height < 0;
    int32_t rows = topDown ? -shape.height : shape.height;
    int bytesPerPixel = shape.bitsPerPixel / 8;
    uint32_t stride = (uint32_t(w * bytesPerPixel) + 3) / 4 * 4;
    uint32_t offset = PixelOffsetOf(shape);
    std::vector<uint8_t> file(source.begin(), source.begin() + offset);
    file.resize(offset + stride * h, 0);
    for (int32_t i = 0; i < h; ++i) {
        int32_t imageRow = topDown ? y0 + i : y0 + h - 1 - i;  // from the top
        int32_t storedRow = topDown ? imageRow : rows - 1 - imageRow;
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < bytesPerPixel; ++c)
                file[offset + i * stride + x * bytesPerPixel + c] = PixelByte(shape, x0 + x, storedRow, c);
    }
    for (uint32_t i = 0; i < shape.profileAfterPixels; ++i) file.push_back(ProfileByte(shape, i));
    SetU32(file, 2, uint32_t(file.size()));
    SetU32(file, 6, 0);
    SetU32(file, 18, uint32_t(w));
    SetU32(file, 22, uint32_t(topDown ? -h : h));
    SetU32(file, 34, stride * h);
    if (shape.profileAfterPixels > 0) SetU32(file, 14 + 112, offset - 14 + stride * h);
    return file;
}

struct SourceCase {
    const char* name;
    BitmapShape shape;
    int32_t tileWidth, tileHeight;
};

TEST_F(CutBitmapTileTest, SourcesPeopleHaveAreCutWithTheirRowOrderAndProfile) {
    auto with = [](BitmapShape shape, uint32_t profile, int64_t truncateBy) {
        shape.profileAfterPixels = profile;
        shape.truncateBy = truncateBy;
        return shape;
    };
    const SourceCase cases[] = {
        {"top-down 24", BitmapShape{13, -7, 24}, 5, 3},
        {"top-down 32, one column", BitmapShape{6, -9, 32}, 10, 4},
        {"top-down V5 32", BitmapShape{11, -6, 32, HeaderKind::kV5}, 4, 4},
        {"profile after the pixels", with(BitmapShape{13, 7, 24, HeaderKind::kV5}, 60, 0), 5, 3},
        {"profile after top-down pixels", with(BitmapShape{10, -5, 32, HeaderKind::kV5}, 3001, 0), 3, 2},
        {"profile and a gap before the pixels", with(BitmapShape{9, 4, 24, HeaderKind::kV5, -1, 12}, 17, 0), 4, 3},
        {"last row without its pad", with(BitmapShape{13, 7, 24}, 0, 1), 5, 3},
        {"last stored row without its pad, top-down", with(BitmapShape{7, -5, 24}, 0, 3), 3, 2},
    };
    for (const SourceCase& c : cases) {
        SCOPED_TRACE(c.name);
        SourceImage image = Source(c.shape, c.tileWidth, c.tileHeight);
        ASSERT_EQ(image.planValid, 1);
        for (int32_t row = 0; row < image.rows; ++row)
            for (int32_t column = 0; column < image.columns; ++column) {
                std::string tilePath = folder_.File("tile.bmp");
                ASSERT_EQ(CutBitmapTile(&image, column, row, tilePath.c_str()), 1);
                int32_t w = column == image.columns - 1 ? image.lastTileWidth : image.tileWidth;
                int32_t h = row == image.rows - 1 ? image.lastTileHeight : image.tileHeight;
                EXPECT_EQ(ReadBytes(tilePath),
                          TileOfRegion(c.shape, source_, TileLeftAt(&image, column), TileTopAt(&image, row), w, h))
                    << column << "," << row;
            }
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

struct BandCase {
    const char* name;
    BitmapShape shape;
    bool blocks;             // plan by blocks (the last column and row take the remainder)
    int32_t a, b;            // tile size, or columns and rows
    uint64_t budget;         // the band's budget; 0 keeps the program's
    int32_t tilesPerBand;    // what the budget leaves: every column of the row, a few, one
};

// The tiles of every tile row cut as a run cuts them (the row begun, its columns from the left,
// one buffer kept), and then in the opposite order, with a band of the whole row, bands of a few
// tile columns, and a band of one tile read straight into the tile's bytes; tiles of 160 rows and
// more, which on Windows take their rows apart through a view, and short ones. Every tile holds
// exactly its region of the source, and a band never takes more than its budget.
TEST_F(CutBitmapTileTest, ABandServesTheTilesOfItsRowWholeOrInSlices) {
    auto withProfile = [](BitmapShape shape, uint32_t profile) {
        shape.profileAfterPixels = profile;
        return shape;
    };
    const BandCase cases[] = {
        {"whole row", BitmapShape{61, 400, 24}, false, 10, 170, 0, 7},
        {"whole row, top-down, profile after the pixels", withProfile(BitmapShape{61, -400, 32, HeaderKind::kV5}, 77),
         false, 10, 170, 0, 7},
        // Tile rows of one height, so that every band is cut alike; a tile column of 10 pixels
        // and 170 rows is 5100 bytes.
        {"slices of three columns", BitmapShape{61, 340, 24}, false, 10, 170, uint64_t(3 * 5100 + 50), 3},
        {"slices, the last column wider, top-down", BitmapShape{61, -333, 24}, true, 4, 2,
         uint64_t(2 * 16 * 3 * 167 + 1), 2},
        {"slices of short rows", BitmapShape{37, 21, 32}, false, 5, 7, uint64_t(2 * 5 * 4 * 7), 2},
        {"one tile a band", BitmapShape{61, 340, 24}, false, 10, 170, uint64_t(2 * 5100 - 1), 1},
        {"tiles of more than 16 MiB, a band of their own", BitmapShape{4000, 3000, 24}, false, 2000, 3000, 0, 1},
        {"one tile a band, profile after the pixels", withProfile(BitmapShape{13, 7, 24, HeaderKind::kV5}, 40), false,
         5, 3, 1, 1},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.name);
        SourceImage image = Source(c.shape, 1, 1);
        if (c.blocks)
            PlanByBlocks(&image, c.a, c.b);
        else
            PlanBySize(&image, c.a, c.b);
        ASSERT_EQ(image.planValid, 1);
        TileBuffer buffer;
        if (c.budget != 0) buffer.bandBudget = c.budget;
        for (int pass = 0; pass < 2; ++pass) {
            for (int32_t i = 0; i < image.rows; ++i) {
                const int32_t row = pass == 0 ? i : image.rows - 1 - i;
                BeginTileRow(&buffer, row);
                for (int32_t j = 0; j < image.columns; ++j) {
                    const int32_t column = pass == 0 ? j : image.columns - 1 - j;
                    std::string tilePath = folder_.File("tile.bmp");
                    ASSERT_EQ(CutBitmapTile(&image, column, row, tilePath.c_str(), &buffer), 1) << column << "," << row;
                    int32_t w = column == image.columns - 1 ? image.lastTileWidth : image.tileWidth;
                    int32_t h = row == image.rows - 1 ? image.lastTileHeight : image.tileHeight;
                    ASSERT_EQ(ReadBytes(tilePath),
                              TileOfRegion(c.shape, source_, TileLeftAt(&image, column), TileTopAt(&image, row), w, h))
                        << column << "," << row;
                    EXPECT_EQ(buffer.band.endColumn - buffer.band.firstColumn,
                              std::min(c.tilesPerBand, image.columns - buffer.band.firstColumn));
                    EXPECT_LE(buffer.band.blockBytes, buffer.bandBudget);
                }
            }
        }
        if (c.tilesPerBand == 1) {
            EXPECT_EQ(buffer.band.block, nullptr);
        }
        ReleaseTileBuffer(&buffer);
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

// A buffer kept past the end of one cut serves the next without its band: another source, or
// the same one planned anew, has its own rows read.
TEST_F(CutBitmapTileTest, ABandServesOnlyTheSourceAndPlanItWasReadFor) {
    SourceImage first = Source(BitmapShape{40, 30, 24}, 10, 10);
    TileBuffer buffer;
    std::string tilePath = folder_.File("tile.bmp");
    ASSERT_EQ(CutBitmapTile(&first, 1, 1, tilePath.c_str(), &buffer), 1);
    SourceImage replanned = first;
    PlanBySize(&replanned, 20, 15);
    ASSERT_EQ(CutBitmapTile(&replanned, 1, 1, tilePath.c_str(), &buffer), 1);
    EXPECT_EQ(ReadBytes(tilePath), ExpectedTile(replanned, 1, 1));

    std::string otherPath = folder_.File("other.bmp");
    BitmapShape otherShape{40, 30, 24};
    otherShape.seed = 9;
    std::vector<uint8_t> other = MakeBitmap(otherShape);
    WriteBytes(otherPath, other);
    SourceImage second;
    InitSourceImage(&second);
    ASSERT_EQ(LoadSourceImage(&second, nullptr, otherPath.c_str(), 1), 1);
    PlanBySize(&second, 20, 10);
    ASSERT_EQ(CutBitmapTile(&second, 1, 1, tilePath.c_str(), &buffer), 1);
    EXPECT_EQ(ReadBytes(tilePath), ::ExpectedTile(otherShape, other, second, 1, 1));
    ReleaseTileBuffer(&buffer);
}

// Each tile opens the source for itself, also when its band was read already: a tile whose
// open fails is not written, while the tiles around it are; a row whose first tile cannot open
// the source has its band read by the next tile that can; a band read once the rows are gone
// writes none of its tiles.
TEST_F(CutBitmapTileTest, EveryTileOfABandOpensTheSourceItself) {
    SourceImage image = Source(BitmapShape{40, 30, 24}, 10, 10);  // 4 × 3 tiles
    TileBuffer buffer;
    auto cut = [&](int32_t column, int32_t row) {
        std::string tilePath = folder_.File("tile.bmp");
        RemoveFile(tilePath.c_str());
        int written = CutBitmapTile(&image, column, row, tilePath.c_str(), &buffer);
        if (written == 1)
            EXPECT_EQ(ReadBytes(tilePath), ExpectedTile(image, column, row)) << column << "," << row;
        else
            EXPECT_FALSE(FileExists(tilePath)) << column << "," << row;
        return written;
    };
    BeginTileRow(&buffer, 0);
    EXPECT_EQ(cut(0, 0), 1);
    FileHandle holder = OpenFileForReading(sourcePath_.c_str());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(cut(1, 0), 0);
    CloseFileHandle(holder);
    EXPECT_EQ(cut(2, 0), 1);

    BeginTileRow(&buffer, 1);
    holder = OpenFileForReading(sourcePath_.c_str());
    EXPECT_EQ(cut(0, 1), 0);
    CloseFileHandle(holder);
    EXPECT_EQ(cut(1, 1), 1);
    EXPECT_EQ(cut(3, 1), 1);

    // The source cut short within the stored rows of tile row 0 (the image's top, stored last):
    // a file that no longer holds all its rows is no longer the one loaded, whichever row's band
    // is read, and serves no tile from then on.
    std::vector<uint8_t> shortened(source_.begin(), source_.end() - 3 * 120);
    WriteBytes(sourcePath_, shortened);
    BeginTileRow(&buffer, 0);
    for (int32_t column = 0; column < image.columns; ++column) EXPECT_EQ(cut(column, 0), kTileSourceFailed);
    BeginTileRow(&buffer, 2);
    EXPECT_EQ(cut(0, 2), kTileSourceFailed);

    // Whole again and loaded again, then gone after the band was read: the tiles that cannot
    // open it are not cut.
    WriteBytes(sourcePath_, source_);
    ASSERT_EQ(LoadSourceImage(&image, nullptr, sourcePath_.c_str(), 1), 1);
    EXPECT_EQ(cut(0, 2), 1);
    RemoveFile(sourcePath_.c_str());
    EXPECT_EQ(cut(1, 2), 0);
    EXPECT_EQ(cut(2, 2), 0);
    ReleaseTileBuffer(&buffer);
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(CutBitmapTileTest, ReplacesAnExistingTileFile) {
    SourceImage image = Source(BitmapShape{20, 20, 24}, 10, 10);
    std::string tilePath = folder_.File("t.bmp");
    WriteBytes(tilePath, std::vector<uint8_t>(100000, 7));
    ASSERT_EQ(CutBitmapTile(&image, 1, 1, tilePath.c_str()), 1);
    EXPECT_EQ(ReadBytes(tilePath), ExpectedTile(image, 1, 1));
}

TEST_F(CutBitmapTileTest, NothingIsWrittenFromASourceThatChangedOrWentAway) {
    SourceImage image = Source(BitmapShape{20, 20, 24}, 10, 10);
    std::string tilePath = folder_.File("t.bmp");

    // A source changed since it was loaded ends the run: its tiles would not be of the picture
    // that was loaded.
    std::vector<uint8_t> shortened(source_.begin(), source_.end() - 1);
    WriteBytes(sourcePath_, shortened);
    EXPECT_EQ(CutBitmapTile(&image, 0, 0, tilePath.c_str()), kTileSourceFailed);

    WriteBytes(sourcePath_, MakeBitmap(BitmapShape{21, 20, 24}));
    EXPECT_EQ(CutBitmapTile(&image, 0, 0, tilePath.c_str()), kTileSourceFailed);

    // The same bytes without the signature: no bitmap any more.
    std::vector<uint8_t> withoutSignature(source_);
    withoutSignature[0] = 'P';
    WriteBytes(sourcePath_, withoutSignature);
    EXPECT_EQ(CutBitmapTile(&image, 0, 0, tilePath.c_str()), kTileSourceFailed);

    // The same bytes as at the load, written again: the stamp tells a rewritten file, which is
    // cut once it is loaded again.
    WriteBytes(sourcePath_, source_);
    EXPECT_EQ(CutBitmapTile(&image, 0, 0, tilePath.c_str()), kTileSourceFailed);
    ASSERT_EQ(LoadSourceImage(&image, nullptr, sourcePath_.c_str(), 1), 1);
    ASSERT_EQ(CutBitmapTile(&image, 0, 0, tilePath.c_str()), 1);
    RemoveFile(tilePath.c_str());
    FileHandle holder = OpenFileForReading(sourcePath_.c_str());
    EXPECT_EQ(CutBitmapTile(&image, 0, 0, tilePath.c_str()), 0);
    CloseFileHandle(holder);

    RemoveFile(sourcePath_.c_str());
    EXPECT_EQ(CutBitmapTile(&image, 0, 0, tilePath.c_str()), 0);
    EXPECT_FALSE(FileExists(tilePath));
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(CutBitmapTileTest, ATileThatCannotBeCreatedIsNotProcessed) {
    SourceImage image = Source(BitmapShape{20, 20, 24}, 10, 10);
    std::string missingFolder = folder_.File("missing") + kSeparator + "t.bmp";
    EXPECT_EQ(CutBitmapTile(&image, 0, 0, missingFolder.c_str()), 0);

    std::string held = folder_.File("held.bmp");
    WriteBytes(held, {1, 2, 3});
    FileHandle holder = OpenFileForReading(held.c_str());
    EXPECT_EQ(CutBitmapTile(&image, 0, 0, held.c_str()), 0);
    CloseFileHandle(holder);
    EXPECT_EQ(ReadBytes(held), (std::vector<uint8_t>{1, 2, 3}));  // untouched while another held it
    EXPECT_TRUE(boxes_.Take().empty());
}

// A sparse source whose header describes `width` × `height` at 24 bits; only the header and
// the bytes the test writes take space on disk.
std::string SparseSource(const TempFolder& folder, int32_t width, int32_t height) {
    std::string path = folder.File("huge.bmp");
    BitmapShape shape{1, 1, 24};
    std::vector<uint8_t> header = MakeBitmap(shape);
    header.resize(54);
    int64_t bytes = 54 + RowStride(width, 24) * height;
    SetU32(header, 2, 0);
    SetU32(header, 18, uint32_t(width));
    SetU32(header, 22, uint32_t(height));
    SetU32(header, 34, 0);
    FileHandle file = CreateFileForWriting(path.c_str());
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(WriteToFile(file, header.data(), 54), 1);
    uint8_t last = 0;
    EXPECT_EQ(SetFilePosition(file, bytes - 1), 1);
    EXPECT_EQ(WriteToFile(file, &last, 1), 1);
    CloseFileHandle(file);
    return path;
}

void WriteAt(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
#ifdef _WIN32
    _fseeki64(file, offset, SEEK_SET);
#else
    fseeko(file, offset, SEEK_SET);
#endif
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

TEST_F(CutBitmapTileTest, ReachesRowsBeyondFourGigabytes) {
    const int32_t width = 40000, height = 40000;  // 4.8 GB of pixels, nearly all of it a hole
    std::string path = SparseSource(folder_, width, height);
    SourceImage image;
    InitSourceImage(&image);
    ASSERT_EQ(LoadSourceImage(&image, nullptr, path.c_str(), 1), 1);
    PlanBySize(&image, 4, 2);
    const int64_t stride = RowStride(width, 24);
    // The top-right tile: the last two stored rows, the last four pixels of each.
    int64_t firstRow = 54 + (height - 2) * stride + int64_t(width - 4) * 3;
    std::vector<uint8_t> lower(12), upper(12);
    for (int i = 0; i < 12; ++i) {
        lower[i] = uint8_t(i + 1);
        upper[i] = uint8_t(0x80 + i);
    }
    WriteAt(path, firstRow, lower);
    WriteAt(path, firstRow + stride, upper);
    ASSERT_EQ(LoadSourceImage(&image, nullptr, path.c_str(), 1), 1);  // the file as it is now
    std::string tilePath = folder_.File("t.bmp");
    ASSERT_EQ(CutBitmapTile(&image, image.columns - 1, 0, tilePath.c_str()), 1);
    std::vector<uint8_t> tile = ReadBytes(tilePath);
    ASSERT_EQ(tile.size(), 54u + 24u);
    EXPECT_EQ(std::vector<uint8_t>(tile.begin() + 54, tile.begin() + 66), lower);
    EXPECT_EQ(std::vector<uint8_t>(tile.begin() + 66, tile.end()), upper);
}

// A tile too large for a bitmap file is a memory failure: the tile answers it without a box, and
// a run that meets it ends there and shows the memory message once, after the run.
TEST_F(CutBitmapTileTest, ATileTooLargeForABitmapFileEndsTheRunWithTheMemoryMessage) {
    std::string path = SparseSource(folder_, 50000, 50000);  // 7.5 GB
    SourceImage image;
    InitSourceImage(&image);
    ASSERT_EQ(LoadSourceImage(&image, nullptr, path.c_str(), 1), 1);
    PlanBySize(&image, 50000, 30000);  // a first tile of 4.5 GB: more than 32 bits can size
    std::string tilePath = folder_.File("t.bmp");
    EXPECT_EQ(CutBitmapTile(&image, 0, 0, tilePath.c_str()), kTileMemoryFailed);
    EXPECT_TRUE(boxes_.Take().empty());
    EXPECT_FALSE(FileExists(tilePath));

    TileNaming naming;
    StartTileNaming(&image, folder_.Path().c_str(), &naming);
    std::vector<int> results;
    RunTally tally = CutAllTiles(&image, &naming, nullptr,
                                 [](void* data, int32_t, int32_t, int result, const char*) {
                                     static_cast<std::vector<int>*>(data)->push_back(result);
                                     return false;
                                 },
                                 &results);
    EXPECT_EQ(tally.failure, kTileMemoryFailed);
    EXPECT_EQ(tally.written, 0);
    EXPECT_EQ(tally.unsaved, image.columns * image.rows);
    EXPECT_TRUE(results.empty());  // no tile after the first was tried
    EXPECT_EQ(boxes_.Take(), (std::vector<CaughtBox>{{"エラー", kMemoryShort}}));
    EXPECT_FALSE(FileExists(folder_.File("huge[01][01].bmp")));
}

}  // namespace

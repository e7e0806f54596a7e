// The JPEG source's block grid as shown: the one the load records, the rule that decides which
// tiles a run copies, and the count of tiles on it against what a real run copied.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/jpeg/jpeg_blocks.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/jpeg/jpeg_run_probe.h"
#include "formats/jpeg/jpeg_tiles.h"
#include "formats/source_load.h"
#include "image/block_grid.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

struct Sampling {
    const char* name;
    int h, v;  // the first component's; the others 1 × 1
};
const Sampling kSamplings[] = {{"4:4:4", 1, 1}, {"4:2:0", 2, 2}, {"4:2:2", 2, 1}, {"4:4:0", 1, 2}};

// The rule as the stored picture has it: the stored corner that becomes the tile's top left on
// the stored iMCU grid.
bool StoredCornerOnGrid(int32_t imcuWidth, int32_t imcuHeight, const JpegTurn& turn, const PixelRect& shown,
                        int32_t storedWidth, int32_t storedHeight) {
    int32_t x, y;
    AnchorOf(turn, StoredRect(turn, shown, storedWidth, storedHeight), &x, &y);
    return x % imcuWidth == 0 && y % imcuHeight == 0;
}

// Every shown corner of every size of tile, in each turn, sampling and picture size (ending on
// the grid and not): the shown grid says what the stored corner says.
TEST(JpegBlockGrid, TheShownGridIsTheStoredCornersRule) {
    const int32_t sizes[][2] = {{64, 48}, {61, 43}, {48, 40}, {50, 17}};
    for (const Sampling& sampling : kSamplings)
        for (int orientation = 1; orientation <= 8; ++orientation)
            for (const auto& size : sizes) {
                SourceBlocks blocks;
                blocks.imcuWidth = 8 * sampling.h;
                blocks.imcuHeight = 8 * sampling.v;
                const JpegTurn turn = TurnOfOrientation(orientation);
                const int32_t storedWidth = size[0], storedHeight = size[1];
                const int32_t shownWidth = turn.transpose ? storedHeight : storedWidth;
                const int32_t shownHeight = turn.transpose ? storedWidth : storedHeight;
                for (int32_t top = 0; top < shownHeight; ++top)
                    for (int32_t left = 0; left < shownWidth; ++left) {
                        PixelRect shown;
                        shown.x = left;
                        shown.y = top;
                        shown.width = (shownWidth - left + 1) / 2;
                        shown.height = (shownHeight - top + 2) / 3;
                        ASSERT_EQ(IsExactTile(blocks, turn, shown, storedWidth, storedHeight),
                                  StoredCornerOnGrid(blocks.imcuWidth, blocks.imcuHeight, turn, shown, storedWidth,
                                                     storedHeight))
                            << sampling.name << " orientation " << orientation << " " << storedWidth << "x"
                            << storedHeight << " at " << left << "," << top;
                    }
            }
}

// The load records the grid as shown; the count of a plan's tiles on it is what a real run copies.
TEST(JpegBlockGrid, TheLoadsGridCountsTheTilesARunCopies) {
    TempFolder folder;
    const int32_t tileSizes[][2] = {{16, 16}, {24, 16}, {8, 24}, {20, 12}, {32, 40}};
    for (const Sampling& sampling : kSamplings)
        for (int orientation = 1; orientation <= 8; ++orientation) {
            JpegShape shape;
            shape.width = 70;
            shape.height = 45;
            shape.h = sampling.h;
            shape.v = sampling.v;
            if (orientation != 1) shape.exif = MakeExif(orientation, shape.width, shape.height, false);
            const std::string source = folder.File("photo.jpg");
            WriteBytes(source, MakeJpeg(shape));
            SourceImage image;
            InitSourceImage(&image);
            ASSERT_EQ(LoadSourceImage(&image, nullptr, source.c_str(), 0), 1);
            const JpegTurn turn = TurnOfOrientation(orientation);
            const BlockGrid& grid = image.blockGrid;
            EXPECT_EQ(grid.width, 8 * (turn.transpose ? sampling.v : sampling.h));
            EXPECT_EQ(grid.height, 8 * (turn.transpose ? sampling.h : sampling.v));
            EXPECT_EQ(grid.anchorX, turn.flipX ? image.width % grid.width : 0);
            EXPECT_EQ(grid.anchorY, turn.flipY ? image.height % grid.height : 0);
            for (const auto& tile : tileSizes) {
                SCOPED_TRACE(std::string(sampling.name) + " orientation " + std::to_string(orientation) + " tiles " +
                             std::to_string(tile[0]) + "x" + std::to_string(tile[1]));
                PlanBySize(&image, tile[0], tile[1]);
                ASSERT_TRUE(image.planValid);
                RunStart start;
                start.image = &image;
                JpegTileRun* run = OpenJpegTileRun(start);
                const std::string out = folder.File("tiles");
                MakeFolder(out);
                for (int32_t row = 0; row < image.rows; ++row) {
                    ASSERT_EQ(PrepareJpegRow(run, row), kTileWritten);
                    for (int32_t column = 0; column < image.columns; ++column) {
                        const std::string path = out + kSeparator + std::to_string(column) + "_" + std::to_string(row) + ".jpg";
                        ASSERT_EQ(CutJpegTile(run, column, row, path.c_str()), kTileWritten);
                    }
                }
                int32_t lossless = 0, reencoded = 0;
                CountJpegTiles(run, &lossless, &reencoded);
                CloseJpegTileRun(run);
                const BlockGridCount count = CountTilesOnGrid(&image, grid);
                EXPECT_EQ(count.onGrid, lossless);
                EXPECT_EQ(count.offGrid, reencoded);
            }
        }
}

// Formats whose tiles are all cut as they are record no grid.
TEST(JpegBlockGrid, OtherFormatsRecordNone) {
    TempFolder folder;
    PngShape png;
    png.width = 40;
    png.height = 30;
    BitmapShape bitmap;
    bitmap.width = 40;
    bitmap.height = 30;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {{"picture.png", MakePng(png)}, {"picture.bmp", MakeBitmap(bitmap)}};
    for (const auto& file : files) {
        const std::string path = folder.File(file.name);
        WriteBytes(path, file.bytes);
        SourceImage image;
        InitSourceImage(&image);
        image.blockGrid = BlockGrid{8, 8, 0, 0};
        ASSERT_EQ(LoadSourceImage(&image, nullptr, path.c_str(), 0), 1) << file.name;
        EXPECT_FALSE(HasBlockGrid(image.blockGrid)) << file.name;
    }
}

}  // namespace

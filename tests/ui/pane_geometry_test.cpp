#include "ui/pane_geometry.h"

#include <gtest/gtest.h>

#include "image/split_plan.h"

namespace {

SourceImage ImageOf(int32_t width, int32_t height, BlockGrid grid = BlockGrid{}) {
    SourceImage image;
    InitSourceImage(&image);
    image.loaded = 1;
    image.width = width;
    image.height = height;
    image.blockGrid = grid;
    return image;
}

TEST(PaneGeometry, ThePictureFitsThePaneCentredWithItsProportions) {
    const struct {
        int32_t imageWidth, imageHeight, paneWidth, paneHeight;
        PaneFit fit;
    } cases[] = {
        {6000, 4000, 400, 200, {50, 0, 300, 200}},    // the height decides
        {6000, 4000, 300, 400, {0, 100, 300, 200}},   // the width decides
        {4000, 6000, 400, 200, {133, 0, 133, 200}},   // an upright photo, 133.3 rounded
        {100, 50, 400, 200, {150, 75, 100, 50}},      // never enlarged
        {8000, 6000, 405, 210, {62, 0, 280, 210}},
        {0, 50, 400, 200, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        PaneFit fit = FitInPane(c.imageWidth, c.imageHeight, c.paneWidth, c.paneHeight);
        SCOPED_TRACE(std::to_string(c.imageWidth) + " x " + std::to_string(c.imageHeight));
        EXPECT_EQ(fit.left, c.fit.left);
        EXPECT_EQ(fit.top, c.fit.top);
        EXPECT_EQ(fit.width, c.fit.width);
        EXPECT_EQ(fit.height, c.fit.height);
    }
}

TEST(PaneGeometry, EdgesRoundToTheNearestShownPixel) {
    EXPECT_EQ(ShownOffset(0, 6000, 300), 0);
    EXPECT_EQ(ShownOffset(6000, 6000, 300), 300);
    EXPECT_EQ(ShownOffset(256, 6000, 300), 13);  // 12.8
    EXPECT_EQ(ShownOffset(250, 6000, 300), 13);  // 12.5 rounds up
    EXPECT_EQ(ShownOffset(249, 6000, 300), 12);
    EXPECT_EQ(ShownOffset(100, 0, 300), 0);
}

// Every pixel of the picture belongs to the tile between whose shown edges it lies, and the
// first and last pixels of each span name the same tile: the name under the pointer agrees with
// the grid drawn, the narrower last column and row included.
TEST(PaneGeometry, ThePointNamesTheTileBetweenTheShownEdges) {
    const struct {
        bool blocks;
        int32_t imageWidth, imageHeight, first, second;
        int32_t paneWidth, paneHeight;
    } cases[] = {
        {false, 6000, 4000, 256, 256, 400, 200},
        {false, 1000, 800, 300, 300, 405, 210},
        {true, 250, 85, 3, 2, 405, 210},   // larger last column and row, shown as they are
        {true, 8000, 6000, 32, 24, 405, 210},
        {false, 8000, 6000, 7, 7, 405, 210},  // tiles narrower than a shown pixel
    };
    for (const auto& c : cases) {
        SourceImage image = ImageOf(c.imageWidth, c.imageHeight);
        if (c.blocks)
            PlanByBlocks(&image, c.first, c.second);
        else
            PlanBySize(&image, c.first, c.second);
        ASSERT_EQ(image.planValid, 1);
        PaneFit fit = FitInPane(image.width, image.height, c.paneWidth, c.paneHeight);
        for (int32_t x = 0; x < fit.width; ++x) {
            int32_t column = -1, row = -1;
            ASSERT_TRUE(TileAtPanePoint(&image, fit, fit.left + x, fit.top, &column, &row));
            EXPECT_LE(ShownOffset(TileLeftAt(&image, column), image.width, fit.width), x) << x;
            int64_t right = column + 1 < image.columns ? TileLeftAt(&image, column + 1) : image.width;
            if (column + 1 < image.columns) {
                EXPECT_LT(x, ShownOffset(right, image.width, fit.width)) << x;
            }
        }
        for (int32_t y = 0; y < fit.height; ++y) {
            int32_t column = -1, row = -1;
            ASSERT_TRUE(TileAtPanePoint(&image, fit, fit.left, fit.top + y, &column, &row));
            EXPECT_LE(ShownOffset(TileTopAt(&image, row), image.height, fit.height), y) << y;
            if (row + 1 < image.rows) {
                EXPECT_LT(y, ShownOffset(TileTopAt(&image, row + 1), image.height, fit.height)) << y;
            }
        }
        // The last column and row, where they show at all (a tile narrower than a shown pixel
        // may have no pixel of its own).
        int32_t column, row;
        ASSERT_TRUE(TileAtPanePoint(&image, fit, fit.left + fit.width - 1, fit.top + fit.height - 1, &column, &row));
        if (ShownOffset(TileLeftAt(&image, image.columns - 1), image.width, fit.width) < fit.width) {
            EXPECT_EQ(column, image.columns - 1);
        }
        if (ShownOffset(TileTopAt(&image, image.rows - 1), image.height, fit.height) < fit.height) {
            EXPECT_EQ(row, image.rows - 1);
        }
        EXPECT_FALSE(TileAtPanePoint(&image, fit, fit.left - 1, fit.top, &column, &row));
        EXPECT_FALSE(TileAtPanePoint(&image, fit, fit.left, fit.top + fit.height, &column, &row));
    }
    SourceImage unplanned = ImageOf(640, 480);
    int32_t column, row;
    EXPECT_FALSE(TileAtPanePoint(&unplanned, FitInPane(640, 480, 400, 200), 200, 100, &column, &row));
}

TEST(PaneGeometry, TheSnapPutsEveryTileOnTheBlockGrid) {
    const BlockGrid grid16{16, 8, 0, 0};
    const struct {
        const char* name;
        bool sizeMode;
        int32_t width, height;
        BlockGrid grid;
        SplitRequest asked, snapped;
    } cases[] = {
        {"size: each side to the nearest multiple", true, 1000, 800, grid16, {250, 250}, {256, 248}},
        {"size: ties go to the larger", true, 1000, 800, grid16, {24, 100}, {32, 104}},
        {"size: on the grid stays", true, 1000, 800, grid16, {256, 256}, {256, 256}},
        {"size: below one step takes one step", true, 1000, 800, grid16, {3, 3}, {16, 8}},
        // 1000 / 31 = 32 is the first tile width on the grid; 800 / 2 = 400 and 800 / 4 = 200 tie.
        {"blocks: the nearest count with a tile side on the grid", false, 1000, 800, grid16, {3, 3}, {31, 2}},
        {"blocks: no count fits a side, which keeps its own", false, 1000, 12, grid16, {3, 3}, {31, 3}},
        {"no grid: unchanged", true, 1000, 800, BlockGrid{}, {250, 250}, {250, 250}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourceImage image = ImageOf(c.width, c.height, c.grid);
        SplitRequest got = RequestOnBlockGrid(&image, c.sizeMode, c.asked);
        EXPECT_EQ(got.first, c.snapped.first);
        EXPECT_EQ(got.second, c.snapped.second);
    }
}

// In block mode the snapped counts give a plan whose tiles all lie on the grid, whenever a count
// of that kind exists on both sides.
TEST(PaneGeometry, TheSnappedCountsLeaveNoTileToEncodeAgain) {
    const BlockGrid grid{16, 16, 0, 0};
    for (int32_t width : {1000, 1024, 1920, 4000}) {
        for (int32_t columns : {2, 3, 5, 7, 10}) {
            SourceImage image = ImageOf(width, 768, grid);
            SplitRequest got = RequestOnBlockGrid(&image, false, SplitRequest{columns, 3});
            PlanByBlocks(&image, got.first, got.second);
            ASSERT_EQ(image.planValid, 1) << width << " / " << columns;
            EXPECT_EQ(CountTilesOnGrid(&image, grid).offGrid, 0) << width << " / " << columns;
            EXPECT_EQ(image.tileWidth % 16, 0);
        }
    }
}

}  // namespace

// The block grid's rules: which tiles lie on it, how many of a plan's do, and the nearest tile
// size on it.
#include <gtest/gtest.h>

#include "image/block_grid.h"
#include "image/source_image.h"
#include "image/split_plan.h"

namespace {

TEST(BlockGrid, TileOnTheGridFollowsItsAnchors) {
    const BlockGrid none{};
    EXPECT_FALSE(TileOnBlockGrid(none, 0, 0));
    const BlockGrid plain{16, 8, 0, 0};
    EXPECT_TRUE(TileOnBlockGrid(plain, 0, 0));
    EXPECT_TRUE(TileOnBlockGrid(plain, 32, 24));
    EXPECT_FALSE(TileOnBlockGrid(plain, 8, 0));
    EXPECT_FALSE(TileOnBlockGrid(plain, 16, 4));
    // Lines counted from the far edge of a 61 × 43 picture: 61 % 16 = 13, 43 % 8 = 3.
    const BlockGrid anchored{16, 8, 13, 3};
    EXPECT_TRUE(TileOnBlockGrid(anchored, 13, 3));
    EXPECT_TRUE(TileOnBlockGrid(anchored, 45, 35));
    EXPECT_FALSE(TileOnBlockGrid(anchored, 0, 3));  // the picture's own left edge is off the lines
    EXPECT_FALSE(TileOnBlockGrid(anchored, 13, 0));
}

TEST(BlockGrid, NearestSizeOnTheGrid) {
    struct Case {
        int32_t size, step, limit, nearest;
    } cases[] = {
        {20, 16, 100, 16},   // nearer below
        {24, 16, 100, 32},   // a tie goes to the larger
        {25, 16, 100, 32},
        {3, 16, 100, 16},    // at least one step
        {0, 16, 100, 16},
        {99, 16, 100, 96},   // rounded down to the grid below the limit
        {120, 16, 100, 96},  // never past the limit
        {50, 16, 10, 50},    // a step larger than the picture: the size itself
        {50, 0, 100, 50},    // no grid
        {64, 8, 64, 64},     // on the grid already
    };
    for (const Case& c : cases)
        EXPECT_EQ(NearestSizeOnGrid(c.size, c.step, c.limit), c.nearest)
            << c.size << " step " << c.step << " limit " << c.limit;
}

TEST(BlockGrid, CountOfAPlansTilesOnTheGrid) {
    SourceImage image;
    InitSourceImage(&image);
    image.loaded = 1;
    image.width = 100;
    image.height = 50;
    struct Case {
        int32_t tileWidth, tileHeight;
        BlockGrid grid;
        int32_t onGrid, offGrid;
    } cases[] = {
        // 7 × 4 tiles, the last narrower (100 = 6 × 16 + 4, 50 = 3 × 16 + 2): all on a 16 grid.
        {16, 16, {16, 16, 0, 0}, 28, 0},
        // 5 × 3 of 24 × 20 on 16 × 16: columns at 0, 48 and 96 (the narrower last), the row at 0.
        {24, 20, {16, 16, 0, 0}, 3, 12},
        // Lines from 100 % 16 = 4 across: no column (0, 24, 48, 72, 96) on them; rows all on 8.
        {24, 16, {16, 8, 4, 0}, 0, 20},
        // No grid: every tile encoded again.
        {30, 30, {0, 0, 0, 0}, 0, 8},
    };
    for (const Case& c : cases) {
        PlanBySize(&image, c.tileWidth, c.tileHeight);
        ASSERT_TRUE(image.planValid);
        const BlockGridCount count = CountTilesOnGrid(&image, c.grid);
        EXPECT_EQ(count.onGrid, c.onGrid) << c.tileWidth << " x " << c.tileHeight;
        EXPECT_EQ(count.offGrid, c.offGrid) << c.tileWidth << " x " << c.tileHeight;
    }
    PlanBySize(&image, 200, 200);  // one tile: no valid plan
    const BlockGridCount none = CountTilesOnGrid(&image, BlockGrid{16, 16, 0, 0});
    EXPECT_EQ(none.onGrid + none.offGrid, 0);
}

}  // namespace

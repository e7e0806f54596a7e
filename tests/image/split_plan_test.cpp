/*
 * Checks how an image is divided into tiles, either by a tile size or by numbers of columns and
 * rows, on worked examples, empty or negative sizes and very large images. The tests build a
 * record with ImageOf, run PlanBySize or PlanByBlocks on it and check the plan's fields, in part
 * gathered by PlanOf. A request that cannot be met, or that would leave a single tile, gives no
 * plan.
 */
#include "image/split_plan.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

// By size, 250 pixels at 100 make 3 columns and the last is 50 wide; a tile larger than the image
// shrinks to it, as 300 to 250. By blocks, 250 / 3 gives 83, and the last column takes 250 - 2 *
// 83 = 84.
struct PlanCase {
    bool blocks;
    int32_t first, second;  // tile width and height, or columns and rows
    int32_t planValid, columns, rows, tileWidth, tileHeight, lastTileWidth, lastTileHeight;
};

// An image 250 pixels wide and 80 high.
const PlanCase kPlanCases[] = {
    {false, 100, 100, 1, 3, 1, 100, 80, 50, 80},
    {false, 100, 30, 1, 3, 3, 100, 30, 50, 20},
    {false, 125, 40, 1, 2, 2, 125, 40, 125, 40},
    {false, 249, 79, 1, 2, 2, 249, 79, 1, 1},
    {false, 300, 20, 1, 1, 4, 250, 20, 250, 20},
    {false, 250, 80, 0, 0, 0, 0, 0, 0, 0},
    {false, 250, 100, 0, 0, 0, 0, 0, 0, 0},
    {false, 300, 300, 0, 0, 0, 0, 0, 0, 0},
    {false, 0, 50, 0, 0, 0, 0, 0, 0, 0},
    {false, 50, -1, 0, 0, 0, 0, 0, 0, 0},
    {true, 3, 1, 1, 3, 1, 83, 80, 84, 80},
    {true, 3, 7, 1, 3, 7, 83, 11, 84, 14},
    {true, 1, 2, 1, 1, 2, 250, 40, 250, 40},
    {true, 250, 80, 1, 250, 80, 1, 1, 1, 1},
    {true, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {true, 251, 2, 0, 0, 0, 0, 0, 0, 0},
    {true, 2, 81, 0, 0, 0, 0, 0, 0, 0},
    {true, 0, 2, 0, 0, 0, 0, 0, 0, 0},
    {true, -2, 2, 0, 0, 0, 0, 0, 0, 0},
};

SourceImage ImageOf(int32_t width, int32_t height) {
    SourceImage image;
    InitSourceImage(&image);
    image.width = width;
    image.height = height;
    // Stale values that every computation must replace.
    image.planValid = 1;
    image.columns = image.rows = image.tileWidth = image.tileHeight = 9;
    image.lastTileWidth = image.lastTileHeight = 9;
    return image;
}

std::vector<int32_t> PlanOf(const SourceImage& image) {
    return {image.planValid, image.columns, image.rows, image.tileWidth, image.tileHeight, image.lastTileWidth,
            image.lastTileHeight};
}

TEST(SplitPlan, WorkedExamplesFor250By80) {
    for (const PlanCase& c : kPlanCases) {
        SourceImage image = ImageOf(250, 80);
        if (c.blocks)
            PlanByBlocks(&image, c.first, c.second);
        else
            PlanBySize(&image, c.first, c.second);
        std::vector<int32_t> expected = {c.planValid, c.columns,    c.rows,          c.tileWidth,
                                         c.tileHeight, c.lastTileWidth, c.lastTileHeight};
        EXPECT_EQ(PlanOf(image), expected) << (c.blocks ? "blocks " : "size ") << c.first << " x " << c.second;
    }
}

TEST(SplitPlan, BlockRemainderGoesWholeToTheLastColumn) {
    SourceImage image = ImageOf(10, 2);
    // 10 / 6 rounds down to 1, so five columns are 1 wide and the last takes 10 - 5 = 5.
    PlanByBlocks(&image, 6, 1);
    EXPECT_EQ(PlanOf(image), (std::vector<int32_t>{1, 6, 1, 1, 2, 5, 2}));
}

// A record never holds a negative height (a top-down file's rows are counted without the sign),
// yet the plan copes with one.
TEST(SplitPlan, NoPlanForANegativeOrEmptySize) {
    const int32_t sizes[][2] = {{640, -480}, {0, 480}, {640, 0}, {-5, 5}};
    for (const auto& size : sizes) {
        SourceImage image = ImageOf(size[0], size[1]);
        PlanBySize(&image, 10, 10);
        EXPECT_EQ(PlanOf(image), std::vector<int32_t>(7, 0));
        image = ImageOf(size[0], size[1]);
        PlanByBlocks(&image, 2, 2);
        EXPECT_EQ(PlanOf(image), std::vector<int32_t>(7, 0));
    }
}

TEST(SplitPlan, ExtremeRequestsKeepTheInvariants) {
    // Adding a tile width of 1073741824 to the image width in order to round up would leave the
    // 32-bit range; the right count is 2 columns, the last 1073741823 wide.
    const int32_t requests[][2] = {{2147483647, 1}, {1073741824, 1}, {1000, 2}, {7, 3}};
    for (const auto& request : requests) {
        SourceImage image = ImageOf(2147483647, 3);
        PlanBySize(&image, request[0], request[1]);
        ASSERT_EQ(image.planValid, 1);
        EXPECT_EQ(int64_t(image.columns - 1) * image.tileWidth + image.lastTileWidth, 2147483647);
        EXPECT_EQ(int64_t(image.rows - 1) * image.tileHeight + image.lastTileHeight, 3);
    }
}

TEST(SplitPlan, NoPlanHasMoreTilesThanARunCanCount) {
    SourceImage image = ImageOf(2147483647, 3);
    // 3 * 2147483647 tiles are more than a signed 32-bit count can hold.
    PlanBySize(&image, 1, 1);
    EXPECT_EQ(image.planValid, 0);
    image = ImageOf(65536, 32768);
    PlanByBlocks(&image, 65536, 32768);  // 2^31 tiles: one too many
    EXPECT_EQ(image.planValid, 0);
    // 65535 * 32768 = 2147450880 is within the limit of 2147483647.
    PlanByBlocks(&image, 65535, 32768);
    EXPECT_EQ(image.planValid, 1);
}

}  // namespace

/*
 * Tests tile corners against the block grid, counts a plan's tiles that pass, and rounds a tile
 * size to grid steps.
 */
#include "image/block_grid.h"

#include "image/source_image.h"
#include "image/split_plan.h"

namespace {

bool OnLine(int64_t at, int32_t anchor, int32_t step) {
    // Below the anchor the remainder is negative, but still 0 on a line.
    int64_t offset = (at - anchor) % step;
    return offset == 0;
}

}  // namespace

bool TileOnBlockGrid(const BlockGrid& grid, int64_t left, int64_t top) {
    // HasBlockGrid goes first, so that no step of 0 reaches the modulo.
    return HasBlockGrid(grid) && OnLine(left, grid.anchorX, grid.width) && OnLine(top, grid.anchorY, grid.height);
}

BlockGridCount CountTilesOnGrid(const SourceImage* image, const BlockGrid& grid) {
    BlockGridCount count;
    if (!image->planValid) return count;
    // The tiles of a column share their left, those of a row their top.
    int32_t columnsOn = 0, rowsOn = 0;
    // The anchor as the other coordinate passes its own test, leaving one axis to decide.
    for (int32_t column = 0; column < image->columns; ++column)
        if (TileOnBlockGrid(grid, TileLeftAt(image, column), grid.anchorY)) ++columnsOn;
    for (int32_t row = 0; row < image->rows; ++row)
        if (TileOnBlockGrid(grid, grid.anchorX, TileTopAt(image, row))) ++rowsOn;
    count.onGrid = columnsOn * rowsOn;
    count.offGrid = image->columns * image->rows - count.onGrid;
    return count;
}

int32_t NearestSizeOnGrid(int32_t size, int32_t step, int32_t limit) {
    if (step <= 0 || limit < step) return size;
    int64_t below = int64_t(size) / step * step;
    int64_t above = below + step;
    // Size 24 at step 16 ties between 16 and 32 and takes 32; a limit of 30 then lowers it to 16.
    int64_t nearest = below == 0 ? above : (size - below < above - size ? below : above);
    int64_t most = int64_t(limit) / step * step;
    if (nearest > most) nearest = most;
    return int32_t(nearest);
}

// The grid on which a source's tiles are cut without loss: a JPEG's iMCUs, as the picture is
// shown (after its EXIF turn). A tile whose top-left corner lies on the grid is made of the
// source's own blocks; any other is encoded again. Formats without such a grid have none (width
// 0), and their tiles are all cut as they are.
#pragma once

#include <cstdint>

struct SourceImage;

struct BlockGrid {
    int32_t width;  // of one block of the grid, in shown pixels; 0: no grid
    int32_t height;
    // Where the grid's lines fall: a shown x is on a line when (x - anchorX) is a multiple of
    // `width`. 0 unless the turn puts the stored picture's right (or bottom) edge at the shown
    // left (or top), where the lines start from that edge: the shown width modulo `width`.
    int32_t anchorX;
    int32_t anchorY;
};

inline bool HasBlockGrid(const BlockGrid& grid) { return grid.width > 0 && grid.height > 0; }

// True when a shown tile whose top-left corner is (left, top) lies on the grid (always false
// without a grid).
bool TileOnBlockGrid(const BlockGrid& grid, int64_t left, int64_t top);

// Of the tiles of the image's valid plan, those on its grid and those encoded again (all of them
// encoded again without a grid; both 0 without a valid plan).
struct BlockGridCount {
    int32_t onGrid = 0;
    int32_t offGrid = 0;
};
BlockGridCount CountTilesOnGrid(const SourceImage* image, const BlockGrid& grid);

// The tile size on the grid nearest to `size` along an axis of `step` grid pixels (ties go to the
// larger), at least one step and at most `limit` (the picture's width or height), rounded down to
// the grid below `limit`; `size` itself where `step` is 0 or no multiple of it fits.
int32_t NearestSizeOnGrid(int32_t size, int32_t step, int32_t limit);

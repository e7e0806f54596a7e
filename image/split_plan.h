// The two ways of planning the grid of tiles for the loaded image.
#pragma once

#include <cstdint>

#include "image/source_image.h"

// Size mode: tiles of the requested size; the last column and row hold what is left over.
void PlanBySize(SourceImage* image, int32_t requestedTileWidth, int32_t requestedTileHeight);

// Block mode: the requested numbers of columns and rows; the last column and row take the
// whole remainder of the division.
void PlanByBlocks(SourceImage* image, int32_t requestedColumns, int32_t requestedRows);

// The width of tile column `column` and the height of tile row `row` of the image's plan: the
// regular size, or the last one's.
inline int32_t TileWidthAt(const SourceImage* image, int32_t column) {
    return column == image->columns - 1 ? image->lastTileWidth : image->tileWidth;
}
inline int32_t TileHeightAt(const SourceImage* image, int32_t row) {
    return row == image->rows - 1 ? image->lastTileHeight : image->tileHeight;
}

// The left edge of tile column `column` and the top edge of tile row `row` in the image, in
// pixels: every column and row before them is of the regular size. 64-bit, so that a product
// that feeds a byte offset cannot overflow.
inline int64_t TileLeftAt(const SourceImage* image, int32_t column) { return int64_t(column) * image->tileWidth; }
inline int64_t TileTopAt(const SourceImage* image, int32_t row) { return int64_t(row) * image->tileHeight; }

// The tallest tile row and the widest tile column of the plan.
inline int32_t TallestTileHeight(const SourceImage* image) {
    return image->tileHeight > image->lastTileHeight ? image->tileHeight : image->lastTileHeight;
}
inline int32_t WidestTileWidth(const SourceImage* image) {
    return image->tileWidth > image->lastTileWidth ? image->tileWidth : image->lastTileWidth;
}

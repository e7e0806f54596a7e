#include "image/split_plan.h"

#include <cstdint>

namespace {

void ClearPlan(SourceImage* image) {
    image->planValid = 0;
    image->columns = image->rows = 0;
    image->tileWidth = image->tileHeight = 0;
    image->lastTileWidth = image->lastTileHeight = 0;
}

// One direction of a size-mode plan: the count, the regular length and the last length.
void DivideBySize(int32_t extent, int32_t requested, int32_t* count, int32_t* regular, int32_t* last) {
    if (requested > extent) {
        *count = 1;
        *regular = *last = extent;
        return;
    }
    *regular = requested;
    *count = extent / requested;
    int32_t remainder = extent % requested;
    if (remainder != 0) {
        *count += 1;
        *last = remainder;
    } else {
        *last = requested;
    }
}

// A grid of one tile is never cut, and neither is one whose tiles could not be counted in the
// 32 bits that a run counts them with.
void FinishPlan(SourceImage* image) {
    if ((image->columns == 1 && image->rows == 1) || int64_t(image->columns) * image->rows > INT32_MAX)
        ClearPlan(image);
    else
        image->planValid = 1;
}

}  // namespace

void PlanBySize(SourceImage* image, int32_t requestedTileWidth, int32_t requestedTileHeight) {
    if (requestedTileWidth <= 0 || requestedTileHeight <= 0 || image->width <= 0 || image->height <= 0) {
        ClearPlan(image);
        return;
    }
    DivideBySize(image->width, requestedTileWidth, &image->columns, &image->tileWidth, &image->lastTileWidth);
    DivideBySize(image->height, requestedTileHeight, &image->rows, &image->tileHeight, &image->lastTileHeight);
    FinishPlan(image);
}

void PlanByBlocks(SourceImage* image, int32_t requestedColumns, int32_t requestedRows) {
    if (requestedColumns < 1 || requestedColumns > image->width || requestedRows < 1 ||
        requestedRows > image->height) {
        ClearPlan(image);
        return;
    }
    image->columns = requestedColumns;
    image->tileWidth = image->width / requestedColumns;
    image->lastTileWidth = image->tileWidth + image->width % requestedColumns;
    image->rows = requestedRows;
    image->tileHeight = image->height / requestedRows;
    image->lastTileHeight = image->tileHeight + image->height % requestedRows;
    FinishPlan(image);
}

#include "ui/pane_geometry.h"

#include <cstdlib>

#include "formats/preview_picture.h"
#include "image/block_grid.h"
#include "image/split_plan.h"

namespace {

// The tile index along one side whose shown span [ShownOffset(index), ShownOffset(index + 1))
// holds `at`: the regular tiles all come before the last one.
int32_t IndexAt(int32_t at, int32_t count, int32_t regular, int32_t imageSize, int32_t shownSize) {
    // A first guess from the image pixel under `at`, then moved until its span holds `at`: the
    // rounding of the shown edges can put the answer one tile either way.
    int64_t imageAt = int64_t(at) * imageSize / shownSize;
    int32_t index = regular > 0 ? int32_t(imageAt / regular) : 0;
    if (index > count - 1) index = count - 1;
    while (index > 0 && at < ShownOffset(int64_t(index) * regular, imageSize, shownSize)) --index;
    while (index < count - 1 && at >= ShownOffset(int64_t(index + 1) * regular, imageSize, shownSize)) ++index;
    return index;
}

// The count along a side of `size` pixels nearest to `count` whose tiles, size / count pixels
// each but the last, are a whole number of `step` pixels; `count` itself when none is.
int32_t NearestCountOnGrid(int32_t count, int32_t step, int32_t size) {
    if (step <= 0 || size < step) return count;
    int32_t best = 0;
    for (int32_t candidate = 1; candidate <= size / step; ++candidate) {
        if ((size / candidate) % step != 0) continue;
        if (best == 0 || std::llabs(int64_t(candidate) - count) < std::llabs(int64_t(best) - count)) best = candidate;
    }
    return best == 0 ? count : best;
}

}  // namespace

PaneFit FitInPane(int32_t imageWidth, int32_t imageHeight, int32_t paneWidth, int32_t paneHeight) {
    PaneFit fit;
    PreviewSizeFor(imageWidth, imageHeight, paneWidth, paneHeight, &fit.width, &fit.height);
    if (fit.width == 0 || fit.height == 0) return PaneFit{};
    fit.left = (paneWidth - fit.width) / 2;
    fit.top = (paneHeight - fit.height) / 2;
    return fit;
}

int32_t ShownOffset(int64_t imageAt, int32_t imageSize, int32_t shownSize) {
    if (imageSize <= 0) return 0;
    return int32_t((imageAt * shownSize * 2 + imageSize) / (int64_t(imageSize) * 2));
}

bool TileAtPanePoint(const SourceImage* image, const PaneFit& fit, int32_t x, int32_t y, int32_t* column,
                     int32_t* row) {
    if (!image->planValid || fit.width <= 0 || fit.height <= 0) return false;
    int32_t across = x - fit.left, down = y - fit.top;
    if (across < 0 || down < 0 || across >= fit.width || down >= fit.height) return false;
    *column = IndexAt(across, image->columns, image->tileWidth, image->width, fit.width);
    *row = IndexAt(down, image->rows, image->tileHeight, image->height, fit.height);
    return true;
}

SplitRequest RequestOnBlockGrid(const SourceImage* image, bool sizeMode, SplitRequest request) {
    const BlockGrid& grid = image->blockGrid;
    if (!HasBlockGrid(grid)) return request;
    if (sizeMode)
        return SplitRequest{NearestSizeOnGrid(request.first, grid.width, image->width),
                            NearestSizeOnGrid(request.second, grid.height, image->height)};
    return SplitRequest{NearestCountOnGrid(request.first, grid.width, image->width),
                        NearestCountOnGrid(request.second, grid.height, image->height)};
}

// Where the picture pane puts the picture and the plan's grid, and what lies under a point of
// it: pixels of the pane, apart from the window, so that the rules build and are tested on every
// platform. Also the request that puts a plan's tiles on the source's block grid.
#pragma once

#include <cstdint>

#include "image/source_image.h"

// The picture's place in the pane: the image reduced to fit (its proportions kept, never
// enlarged: PreviewSizeFor), centred; all zero for an image of no size.
struct PaneFit {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};
PaneFit FitInPane(int32_t imageWidth, int32_t imageHeight, int32_t paneWidth, int32_t paneHeight);

// Where an edge at `imageAt` of an image side `imageSize` pixels long falls on that side of the
// picture, `shownSize` pixels long: the nearest pixel boundary, counted from the picture's edge.
int32_t ShownOffset(int64_t imageAt, int32_t imageSize, int32_t shownSize);

// The tile of the image's valid plan that shows at pane point (x, y): the pixel between the
// shown edges of its column and of its row (ShownOffset of TileLeftAt and TileTopAt). False
// outside the picture or without a valid plan.
bool TileAtPanePoint(const SourceImage* image, const PaneFit& fit, int32_t x, int32_t y, int32_t* column,
                     int32_t* row);

// The two values of a request: the tile width and height in size mode, the columns and rows in
// block mode.
struct SplitRequest {
    int32_t first;
    int32_t second;
};

// The request nearest to `request` whose tiles lie on the image's block grid, side by side: in
// size mode each tile side is NearestSizeOnGrid of the asked one; in block mode each count is the
// one nearest to the asked count (ties to fewer, larger tiles) whose tile side, the image side
// divided by it, is a multiple of the grid's step; a side where no count gives one keeps its
// count. The image's own request where it has no block grid.
SplitRequest RequestOnBlockGrid(const SourceImage* image, bool sizeMode, SplitRequest request);

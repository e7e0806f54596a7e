// A run of one tile, for the tests and fuzz harnesses that cut single tiles: the program itself
// only cuts whole runs (tiles/tile_run.h).
#pragma once

#include <cstdint>

#include "image/source_image.h"

// Cuts tile (column, row) of the image's plan into `folder` (null: beside the source), named into
// `nameOut` as CutRunTile names it, through a run of its own that walks down to the tile's row.
// kTileNotWritten without a valid plan or for indices outside it.
int CutOneTile(const SourceImage* image, int32_t column, int32_t row, const char* folder, char* nameOut);

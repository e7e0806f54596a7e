// The tiles of one run, whatever the source's format: the split worker asks for each tile row
// in turn (PrepareTileRow) and then for each tile of it (WriteRunTile). A bitmap's tiles are cut
// one by one out of the source (tiles/tile_cutter.h); a PNG's are encoded from a band of decoded
// source rows (tiles/png_tiles.h).
#pragma once

#include <cstdint>

#include "image/source_image.h"
#include "tiles/tile_cutter.h"
#include "tiles/tile_names.h"

struct PngTileRun;

struct TileRun {
    const SourceImage* image = nullptr;
    const TileNaming* naming = nullptr;  // the run's tile names and paths
    TileBuffer buffer;           // a bitmap's band and tile bytes, kept from tile to tile
    PngTileRun* png = nullptr;   // a PNG source, open for the whole run
};

enum { kTileSourceFailed = -1 };

// Starts a run over the image's plan, its tiles named by `naming` (which must outlive the run).
// A PNG source is opened here, once for the run.
void OpenTileRun(TileRun* run, const SourceImage* image, const TileNaming* naming);

// Tile row `row` comes next (rows from the top). False when the source failed: no tile of the
// run from here on can be cut.
bool PrepareTileRow(TileRun* run, int32_t row);

// Names tile (column, row) into `nameOut`, composes its path from the run's naming and writes
// it (WriteTile for a bitmap). 1 when the tile file was written, 0 when this tile was
// not processed, kTileSourceFailed when the source failed and the run cannot go on.
int WriteRunTile(TileRun* run, int32_t column, int32_t row, char* nameOut);

void CloseTileRun(TileRun* run);

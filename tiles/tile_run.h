// The tiles of one run, whatever the source's format: tile rows from the top and, within a row,
// tiles from the left, each named from the run's naming (tiles/tile_names.h) and cut by the
// source's format (formats/image_format.h), or, for tiles of another format than the source's,
// read by the source's format and written by the tiles' (formats/converted_tiles.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "formats/converted_tiles.h"
#include "formats/image_format.h"
#include "image/source_image.h"
#include "tiles/tile_names.h"

struct TileRun {
    const SourceImage* image = nullptr;
    const TileNaming* naming = nullptr;  // the run's tile names and paths
    FormatRun* format = nullptr;         // the format's own run, open for the whole run
    ConvertedRun* converted = nullptr;   // or the run of tiles converted into another format
};

// Starts a run over the image's valid plan, its tiles named by `naming` (which must outlive the
// run) and written in the naming's tile format: the source's own format opens its source here,
// once for the run, or, for tiles of another format, the converted run does, the tiles encoded
// at JPEG quality `quality` where that applies. `stop` (may be null) is read during long work.
// `earlyTilesHeldBytes` (smaller in tests) bounds the tiles kept in memory while a source is
// verified (formats/unverified_tiles.h).
void OpenTileRun(TileRun* run, const SourceImage* image, const TileNaming* naming,
                 const std::atomic<int32_t>* stop = nullptr, uint64_t bandBudget = kBandBudgetBytes,
                 int32_t quality = TileEncoding().quality, uint64_t earlyTilesHeldBytes = kUnverifiedTilesHeldBytes);

// Tile row `row` comes next: kTileWritten, or what ends the run (the format's prepareRow, or the
// converted run's: kTileSourceFailed, kTileSourceDamaged, kTileMemoryFailed, kTileStopped). A run
// that no format can serve (a source format that is not cut, without a reader, or tiles of a
// format without a writer) fails here with kTileSourceFailed.
int PrepareTileRow(TileRun* run, int32_t row);

// Names tile (column, row) into `nameOut` (260 bytes) and has its format write it (a
// TileResult). kTileNotWritten, `nameOut` untouched, for indices outside the plan; the empty
// name and kTileNotWritten for a tile whose name or path does not fit in 259 bytes, or an
// empty folder text.
int CutRunTile(TileRun* run, int32_t column, int32_t row, char* nameOut);

// What the format says of the run for the report's end, or null; before CloseTileRun.
const char* RunClosingNote(const TileRun* run);

void CloseTileRun(TileRun* run);

// What a whole run came to.
struct RunTally {
    int32_t written = 0;
    int32_t unsaved = 0;  // tiles not written, the rest of the run after a failure included
    // What ended the run: kTileSourceFailed, kTileSourceDamaged (no tile of it was written) or
    // kTileMemoryFailed (the memory message has been shown); else 0.
    int failure = 0;
    bool stopped = false; // the user stopped it: the listener, or a format that saw the stop
};

// Told after each processed tile (written or not), in order: `index` counts from 0 over the
// whole plan, `tileName` may be empty. Returns true to stop the run there.
typedef bool (*TileListener)(void* listener, int32_t index, int32_t total, int result, const char* tileName);

// Cuts every tile of the image's plan as above, telling `listener` after each tile. Nothing is
// cut when `stop` is already set. A run that ends for memory shows the memory message, owned by
// the image's owner window, once, after the run has closed. `noteOut` (may be null) receives the
// format's closing note (none for converted tiles). `quality` and `earlyTilesHeldBytes` as for
// OpenTileRun.
RunTally CutAllTiles(const SourceImage* image, const TileNaming* naming, const std::atomic<int32_t>* stop,
                     TileListener listener, void* listenerData, const char** noteOut = nullptr,
                     int32_t quality = TileEncoding().quality,
                     uint64_t earlyTilesHeldBytes = kUnverifiedTilesHeldBytes);

// Cutting a source into tiles of another format: the source's format reads it as bands of
// decoded pixels (its reader), and the tiles' format encodes each tile from its part of a band
// (its writer). Any reader meets any writer here; a source cut into its own format takes that
// format's own path instead (formats/image_format.h).
//
// The tiles are encoded on threads started once for the run (formats/tile_encode_queue.h), in
// the walk's order. The run copies each band, once read, into one of two copies of its own and
// serves the tiles it holds from there, so that a thread of the run reads the next band while
// they are encoded; a copy is filled again once every tile served from it has been encoded. What
// the run holds is the reader's band, the two copies and the tiles in flight, whatever the
// conversion.
#pragma once

#include <cstdint>

#include "formats/image_format.h"

struct ConvertedRun;

// True when tiles of `tiles` made from a source of `source` are a conversion: another format
// than the source's (null stands for the source's own).
inline bool ConvertsTiles(const ImageFormat* source, const ImageFormat* tiles) {
    return tiles != nullptr && tiles != source;
}

// Opens the reader of the run's source for tiles of `start.tileFormat`, encoded with
// `start.encoding` and the reader's colour profile. Never null: a source format without a
// reader, a tile format without a writer, or a source that cannot be read makes the first
// PrepareConvertedRow fail.
ConvertedRun* OpenConvertedRun(const RunStart& start);

// Tile row `row` is next: rows must come from the top, one after another. At the first row,
// starts the encoding threads and reads the first band here. kTileWritten, or what ends the run:
// kTileSourceFailed (no reader or writer, or the source can no longer be read),
// kTileSourceDamaged (found damaged before any tile was written), kTileMemoryFailed (after the
// memory message), kTileStopped.
int PrepareConvertedRow(ConvertedRun* run, int32_t row);

// Writes tile (column, row) of the prepared row to `tilePath`, whole or not at all; columns of
// a row come from the left. kTileWritten; kTileNotWritten when the writer refuses the tile or
// its file cannot be written (or `tilePath` is null: the walk goes on past a tile that cannot be
// named); or what ends the run, as for PrepareConvertedRow.
int CutConvertedTile(ConvertedRun* run, int32_t column, int32_t row, const char* tilePath);

void CloseConvertedRun(ConvertedRun* run);

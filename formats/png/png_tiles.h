// Cutting a PNG source into PNG tiles. A PNG can only be read from the top, so a run opens the
// source once and walks down it: for each tile row it decodes that row's band of source rows
// (formats/png/png_bands.h: on a thread of its own, a band ahead where two fit the run's band
// budget; in slices of columns where one would not), and every tile of the row is encoded from
// the band in the source's own depth and colour type, with its palette, transparency, colour
// information, background colour and pixel size (formats/png/png_tile_supply.h). An interlaced
// source is decoded whole, pass by pass, at the first band.
//
// Tiles are encoded on threads started once for the run (formats/tile_encode_queue.h), a few
// tiles ahead of the writer (a band's tiles ahead, where they fit). While the first bands are
// decoded and encoded, other threads verify the whole source (formats/png/png_verify.h); no tile
// takes its own name before that has ended, and none at all from a source that fails it. Meanwhile
// the tiles of a large source are written under temporary names
// (formats/unverified_tiles.h), so that the encoding goes on at full speed.
#pragma once

#include <cstdint>

#include "formats/image_format.h"
#include "image/source_image.h"

struct PngTileRun;

// Opens the source of the run's image, its bands in slices of at most the run's band budget
// (one tile column at least), and starts verifying it. Never null; a source that cannot be
// opened or is no longer the one loaded (formats/source_record.h) makes every later call answer
// kTileSourceFailed.
PngTileRun* OpenPngTileRun(const RunStart& start);

// Tile row `row` is next: rows must come from the top, one after another. At the first row, starts
// the encoding threads and the band decoder; waits until the band of the row's first slice is
// decoded and served. kTileWritten, or what ends the run (and is answered from then on):
// kTileSourceDamaged when the source fails before its first tile and its verification finds it
// damaged, kTileSourceFailed when it fails otherwise, kTileMemoryFailed, or kTileStopped when
// Stop came during the decode of an interlaced image.
int PreparePngBand(PngTileRun* run, int32_t row);

// Writes tile (column, row) of the prepared row to `tilePath`, whole or not at all. Columns of a
// row come from the left. The first tile waits for the verification (writing the tiles that are
// encoded meanwhile under temporary names, for a large source): kTileSourceDamaged from a source
// that fails it, kTileStopped (and so every later tile) when Stop came first, and in both cases
// the temporary files are gone. A tile written early is renamed to `tilePath`. A tile that
// libspng refuses to encode is not written (kTileNotWritten). A later band that cannot be
// decoded or had ends the run as PreparePngBand tells. With a null `tilePath` (a tile that cannot
// be named) nothing is written, but the walk down the source goes on as for a written tile.
int CutPngTile(PngTileRun* run, int32_t column, int32_t row, const char* tilePath);

void ClosePngTileRun(PngTileRun* run);

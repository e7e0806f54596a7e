// Cutting a PNG source into PNG tiles. A PNG can only be read from the top, so a run opens the
// source once and walks down it: for each tile row it decodes that row's band of source rows
// (keeping only the band and the decoder's state), and every tile of the row is encoded from
// the band in the source's own depth and colour type, with its palette, transparency, colour
// information, background colour and pixel size. Where a band would take more than the run's
// band budget, the columns are served in slices, each by a decoder of its own walking down the
// same file handle. An interlaced source is decoded whole, pass by pass, at the first band.
//
// Tiles are encoded on threads started once for the run (formats/tile_encode_queue.h), a few
// tiles ahead of the writer (a band's tiles ahead, where they fit). While the first band is
// decoded and encoded, another thread verifies the whole source (formats/png/png_verify.h); no
// tile is written before it has ended, and none at all from a source that fails it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/image_format.h"
#include "image/source_image.h"

struct PngTileRun;

// Opens the source of the run's image, its bands in slices of at most the run's band budget
// (one tile column at least), and starts verifying it. Never null; a source that cannot be
// opened or no longer matches the record makes every later call answer kTileSourceFailed.
PngTileRun* OpenPngTileRun(const RunStart& start);

// Tile row `row` is next: rows must come from the top, one after another. Decodes the band of its
// first slice and serves its tiles to the encoding threads. kTileWritten, or what ends the run:
// kTileSourceDamaged when the source fails before its first tile and its verification finds it
// damaged, kTileSourceFailed when it fails otherwise, kTileMemoryFailed after the memory
// message, or kTileNotWritten when Stop came during the decode of an interlaced image.
int PreparePngBand(PngTileRun* run, int32_t row);

// Writes tile (column, row) of the prepared row to `tilePath`, whole or not at all. Columns of a
// row come from the left; the first column of a slice decodes that slice's band. The first tile
// waits for the verification: kTileSourceDamaged from a source that fails it, kTileNotWritten
// (and so every later tile) when Stop came first. A tile that libspng refuses to encode is not
// written (kTileNotWritten). With a null `tilePath` (a tile that cannot be named) nothing is
// written, but the walk down the source goes on as for a written tile.
int CutPngTile(PngTileRun* run, int32_t column, int32_t row, const char* tilePath);

void ClosePngTileRun(PngTileRun* run);

// What a run has held, for checks: the bytes of its band (or of the whole interlaced image),
// the most tiles encoded ahead of the writer at once, the most bytes of encoded tiles waiting at
// once, and the encoding threads' window (twice their number, or a band's tiles and one more per
// thread where those fit).
struct PngRunHolding {
    uint64_t bandBytes = 0;
    int32_t mostTilesAhead = 0;
    size_t mostEncodedBytes = 0;
    int32_t window = 0;
};
PngRunHolding PngRunHeld(const PngTileRun* run);

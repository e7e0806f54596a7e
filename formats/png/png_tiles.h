// Cutting a PNG source into PNG tiles. A PNG can only be read from the top, so a run opens the
// source once and walks down it: for each tile row it decodes that row's band of source rows
// (keeping only the band and the decoder's state), and every tile of the row is encoded from
// the band in the source's own depth and colour type, with its palette, transparency, colour
// information and pixel size. Where a band would take more than the run's band budget, the
// columns are served in slices, each by a decoder of its own walking down the same file handle.
// An interlaced source is decoded whole at the first band.
#pragma once

#include <cstdint>

#include "formats/image_format.h"
#include "image/source_image.h"

struct PngTileRun;

// Opens the source of the run's image, its bands in slices of at most the run's band budget
// (one tile column at least). Never null; a source that cannot be opened or no longer
// matches the record makes every later call answer kTileSourceFailed.
PngTileRun* OpenPngTileRun(const RunStart& start);

// Tile row `row` is next: rows must come from the top, one after another. Decodes the band of its
// first slice. kTileWritten, or the failure that ends the run (kTileMemoryFailed after the
// memory message).
int PreparePngBand(PngTileRun* run, int32_t row);

// Encodes tile (column, row) of the prepared row and writes it to `tilePath`, whole or not at
// all. Columns of a row come from the left; the first column of a slice decodes that slice's
// band. The tiles of a slice are encoded on several threads at once, and written one by one as
// they are asked for. With a null `tilePath` (a tile that cannot be named) nothing is written,
// but the walk down the source goes on as for a written tile.
int CutPngTile(PngTileRun* run, int32_t column, int32_t row, const char* tilePath);

void ClosePngTileRun(PngTileRun* run);

// The tiles' zlib level, chosen by measurement (bench/png_bench.py): on photographs 6 gives the
// bytes of ImageMagick's tiles, 3 about an eighth more for a third less CPU. Rows are filtered by
// libspng's own adaptive choice, as ImageMagick's are.
enum { kPngTileCompressionLevel = 6 };

// A BMP source read as decoded pixels, for tiles of another format: bands of whole tile columns
// of one tile row at a time, top row first whatever the file's row order, as RGB, or RGBA where
// the bitmap has an alpha mask (formats/bmp/bitmap_masks.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/image_format.h"
#include "formats/pixel_band.h"

// Opens the run's source and reads its header and its embedded colour profile, which stays in
// `*profile` (null and 0 without one) until the reader is closed. Never null: a source that
// cannot be opened, has changed since it was loaded, or whose profile cannot be read makes the
// first band fail.
PixelReader* OpenBitmapReader(const RunStart& start, const uint8_t** profile, size_t* profileBytes);

// Serves the band of tile row `row` from tile column `firstColumn` on: as many whole columns as
// the run's band budget holds, one at least. kTileWritten; kTileSourceFailed when the source can
// no longer be read or is no longer the file that was loaded; kTileMemoryFailed;
// kTileStopped once the stop is set.
int ReadBitmapBand(PixelReader* reader, int32_t row, int32_t firstColumn, PixelBand* band);

void CloseBitmapReader(PixelReader* reader);

// JPEG tiles made from decoded pixels (a source of another format): baseline, Huffman-coded with
// optimised tables, at the encoding's quality. Colour as YCbCr sampled 4:2:0 (libjpeg's default),
// grey layouts as one grey component. Alpha, which JPEG cannot hold, is composed over white,
// c × a + 255 × (255 − a), divided by 255 and rounded; 16-bit samples are rounded to 8 bits
// first. The ICC profile, where there is one, in APP2 markers.
#pragma once

#include "formats/encoded_tile.h"
#include "formats/pixel_band.h"

// The row's writer (formats/image_format.h): kTileWritten, kTileNotWritten when libjpeg refuses
// the tile, kTileMemoryFailed when it or its row finds no memory. Holds no shared state.
int EncodeJpegTile(const PixelBand& pixels, const TileEncoding& encoding, EncodedTile* out);

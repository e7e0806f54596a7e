// PNG tiles made from decoded pixels (formats/pixel_band.h), for a source of another format: a
// tile keeps the band's layout (grey, RGB or RGBA at 8 or 16 bits a sample), never interlaced,
// with the source's colour profile as its iCCP chunk where there is one.
#pragma once

#include "formats/encoded_tile.h"
#include "formats/pixel_band.h"

// The profile's name in a tile's iCCP chunk.
extern const char kPngTileProfileName[];

// Encodes the whole of `pixels` as one PNG file in `out`: kTileWritten, kTileNotWritten when
// libspng refuses it (a profile it does not take, say), or kTileMemoryFailed.
int EncodePngTileFromPixels(const PixelBand& pixels, const TileEncoding& encoding, EncodedTile* out);

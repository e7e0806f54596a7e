// A BMP tile made from decoded pixels of any layout: 24-bit with a BITMAPINFOHEADER, or 32-bit
// with a BITMAPV5HEADER and BI_BITFIELDS masks where the pixels have alpha; a colour profile
// embedded after the pixels (a V5 header then for 24 bits too). Rows bottom-up, each padded to 4
// bytes; grey expanded to RGB, 16-bit samples rounded to 8.
#pragma once

#include "formats/encoded_tile.h"
#include "formats/pixel_band.h"

// kTileWritten; kTileNotWritten when the tile is too large for a BMP file; kTileMemoryFailed.
int EncodeBitmapTile(const PixelBand& pixels, const TileEncoding& encoding, EncodedTile* out);

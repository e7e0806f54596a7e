// Encoding one PNG tile into memory from decoded source rows, in the source's depth and colour
// type, with the chunks a tile carries on (formats/png/png_source.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/encoded_tile.h"
#include "formats/png/png_source.h"

// A tile's pixels among decoded rows: `height` rows `stride` bytes apart from `rows`, each
// holding a source row from its byte `firstByte` on; the tile's first pixel is pixel `left` of
// the source row, and it is `width` pixels wide.
struct PngTilePixels {
    const uint8_t* rows = nullptr;
    int64_t stride = 0;
    int64_t firstByte = 0;
    int64_t left = 0;
    int32_t width = 0;
    int32_t height = 0;
};

enum PngEncodeResult {
    kPngTileEncoded = 1,
    kPngTileRefused = 0,       // libspng refused a chunk or the image: the tile is not written
    kPngTileOutOfMemory = -1,  // the encoder's memory could not be had
};

// Encodes the tile into `out` (empty unless kPngTileEncoded). Every chunk the source carries is
// set, and the tile is refused when any setter or the encoder refuses.
int EncodePngTile(const PngHeader& header, const PngChunks& chunks, const PngTilePixels& pixels, EncodedTile* out);

// The row bytes of a tile `width` pixels wide.
inline int64_t TileRowBytes(int32_t width, int32_t bitsPerPixel) { return (int64_t(width) * bitsPerPixel + 7) / 8; }

// The tiles' zlib level, chosen by measurement (bench/png_bench.py): on photographs 6 gives the
// bytes of ImageMagick's tiles, 3 about an eighth more for a third less CPU. Rows are filtered by
// libspng's own adaptive choice, as ImageMagick's are.
enum { kPngTileCompressionLevel = 6 };

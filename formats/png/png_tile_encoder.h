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

// One PNG tile being encoded into memory, as every PNG tile is (a source's own tiles and those
// made from decoded pixels): at kPngTileCompressionLevel, each row filtered by libspng's own
// adaptive choice. Start with the tile's header, set its chunks on `ctx`, then BeginRows, Row for
// each row from the top, and Take. Each step answers 0 or libspng's error.
class PngTileWriter {
public:
    PngTileWriter();
    ~PngTileWriter();
    PngTileWriter(const PngTileWriter&) = delete;
    PngTileWriter& operator=(const PngTileWriter&) = delete;

    int Start(const spng_ihdr& ihdr);
    // Rows in `format` (an spng_format: SPNG_FMT_RAW as the file stores them, SPNG_FMT_PNG the
    // same with 16-bit samples in the machine's order).
    int BeginRows(int format);
    int Row(const void* row, size_t bytes);
    // The whole file, into `out`.
    int Take(EncodedTile* out);

    spng_ctx* const ctx;

private:
    uint32_t rowsLeft_ = 0;
};

// What a libspng error of a tile's encoder comes to: kPngTileOutOfMemory or kPngTileRefused.
int PngEncodeAnswer(int error);

// Encodes the tile into `out` (empty unless kPngTileEncoded). Every chunk the source carries is
// set, and the tile is refused when any setter or the encoder refuses.
int EncodePngTile(const PngHeader& header, const PngChunks& chunks, const PngTilePixels& pixels, EncodedTile* out);

// The row bytes of a tile `width` pixels wide.
inline int64_t TileRowBytes(int32_t width, int32_t bitsPerPixel) { return (int64_t(width) * bitsPerPixel + 7) / 8; }

// The tiles' zlib level, chosen by measurement (bench/png_bench.py): on photographs 6 gives the
// bytes of ImageMagick's tiles, 3 about an eighth more for a third less CPU. Rows are filtered by
// libspng's own adaptive choice, as ImageMagick's are.
enum { kPngTileCompressionLevel = 6 };

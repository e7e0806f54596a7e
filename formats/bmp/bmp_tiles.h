// Cutting one tile of the plan out of a BMP source into a BMP file.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/bmp/bitmap_header.h"
#include "formats/image_format.h"
#include "image/source_image.h"

// What a bitmap's header says of the picture, as the load records it.
SourceFacts BitmapFacts(const BitmapHeader& header);

// 1 when `header`, read again for a run, is still the one that was loaded into `image`: a
// bitmap that is cut, of the same size, row order, depth and layout (formats/source_record.h).
bool BitmapMatchesRecord(const BitmapHeader& header, const SourceImage* image);

// Where tile (column, row) lies in the source file and how large its file is. All in 64 bits,
// so that no size a header can hold overflows.
struct TileGeometry {
    int32_t width;         // the tile's width in pixels
    int32_t height;        // the tile's height in pixels
    int64_t rowBytes;      // width × bytes per pixel, copied from the source for every row
    int64_t stride;        // row bytes padded to a multiple of 4
    int64_t pixelBytes;    // stride × height
    int64_t sourceStride;  // one stored source row, padded
    // The tile's first stored row among the source's stored rows (the first stored being 0):
    // its bottom row in a bottom-up source, its top row in a top-down one. The tile keeps the
    // source's order, so its stored rows are the source's stored rows from this one on, one
    // source stride apart. Every tile of a tile row has the same.
    int64_t firstRow;
    int64_t firstOffset;   // file offset of the tile's first stored row, relative to the pixels
};

// The geometry of tile (column, row) of the record's plan.
TileGeometry ComputeTileGeometry(const SourceImage* image, int32_t column, int32_t row);

// The source rows of one tile row, the band, read once and cut into the tiles of the row: the
// stored rows of the tile row whole where they fit in the budget, else a slice of them that
// holds a few of its tile columns. It is read through the open of the first of its tiles that
// opens the source, with the source's header and its colour profile kept after its pixels; a
// tile of the row whose own open succeeds is then cut from it without reading the source again.
// Where not even two tiles' columns fit in the budget (formats/image_format.h), or a tile is
// larger than kBandTileBytes, each tile is a slice of its own, read straight into the tile's
// file bytes.
struct SourceBand {
    SourceImage image{};     // the record and plan it was read for
    int32_t row = -1;        // the tile row whose rows it holds; -1 for none
    int32_t firstColumn = 0;  // the tile columns it holds: from this one
    int32_t endColumn = 0;    // up to this one, exclusive
    int64_t stride = 0;       // from one of its rows to the next
    int64_t firstByte = 0;    // where in a stored source row its rows start
    uint8_t* block = nullptr;  // its rows, in pages; none when each tile is a slice of its own
    uint64_t blockBytes = 0;
    BitmapHeader header{};        // the source's header as read with the rows
    std::vector<uint8_t> profile;  // the colour profile kept after the source's pixels, if any
};

// What a run carries from tile to tile, so that its pages are had once rather than for every
// tile: one tile's file bytes (header, pixels and profile, written in one write) and the band
// of the tile row. The tile block grows to the largest tile cut with it: a larger tile gives the
// block back before it takes a larger one, so there is never more than one. Empty at first;
// ReleaseTileBuffer gives both blocks back and empties it.
struct TileBuffer {
    uint8_t* block = nullptr;
    uint64_t bytes = 0;
    SourceBand band;
    uint64_t bandBudget = kBandBudgetBytes;
};

void ReleaseTileBuffer(TileBuffer* buffer);

// The tiles of tile row `row` come next: the band of the row before is let go (its block is
// kept for this row's), and the first of this row's tiles that opens the source reads the new
// one. A run calls it before every tile row; CutBitmapTile also finds out by itself.
void BeginTileRow(TileBuffer* buffer, int32_t row);

// Copies tile (column, row) out of the source and writes it to `tilePath` as a BMP file of the
// source's own header kind, in the source's row order (a top-down source gives top-down tiles,
// with a negative height) and with the source's colour profile after its pixels when the source
// keeps one after its own. The source is opened, without sharing, for every tile, also when the
// tile is cut from a band read before. A TileResult: kTileWritten when the tile file was
// completely written; kTileNotWritten when the source cannot be opened (another program holds
// it) or the tile file cannot be created or written; kTileSourceFailed when the source is no
// longer the one loaded (its stamp, or the header read with the band, formats/source_record.h) or
// its band comes up short; kTileMemoryFailed when the tile is too large for a BMP file or a
// buffer cannot be had. No box is shown. With `buffer` the band and the tile's bytes are kept for
// the next tile; without it they are had and given back for this tile alone.
int CutBitmapTile(const SourceImage* image, int32_t column, int32_t row, const char* tilePath,
            TileBuffer* buffer = nullptr);

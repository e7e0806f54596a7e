// Cutting one tile of the plan out of the source file, and writing a tile of the plan under its
// name (tiles/tile_names.h).
#pragma once

#include <cstdint>

#include "image/source_image.h"
#include "platform/file_view.h"

// Where tile (column, row) lies in the source file and how large its file is. All in 64 bits,
// so that no size a header can hold overflows.
struct TileGeometry {
    int32_t width;         // w: pixels
    int32_t height;        // h: pixels
    int64_t rowBytes;      // w × bytes per pixel, copied from the source for every row
    int64_t stride;        // row bytes padded to a multiple of 4
    int64_t pixelBytes;    // stride × h
    int64_t sourceStride;  // one stored source row, padded
    int64_t bottomRow;     // k: the tile's bottom row among the stored rows, the first stored being 0
    // The tile's first stored row among the source's stored rows: its bottom row in a bottom-up
    // source, its top row in a top-down one. The tile keeps the source's order, so its stored
    // rows are the source's stored rows from this one on, one source stride apart.
    int64_t firstRow;
    int64_t firstOffset;   // file offset of the tile's first stored row, relative to the pixels
};

// The geometry of tile (column, row) of the record's plan.
TileGeometry ComputeTileGeometry(const SourceImage* image, int32_t column, int32_t row);

// One tile's pixel buffer, carried from tile to tile of a run so that its pages are had once
// rather than for every tile. It grows to the largest tile cut with it: a larger tile gives the
// block back before it takes a larger one, so there is never more than one. Empty at first;
// ReleaseTileBuffer gives the block back and empties it.
// It also carries the view of the source rows that the last tile was copied from, where the
// platform keeps views between tiles (see SetFileViewAside); each tile still opens the source
// afresh, and the view serves it only when that open finds the same file.
struct TileBuffer {
    uint8_t* block = nullptr;
    uint64_t bytes = 0;
    FileView sourceRows;
};

void ReleaseTileBuffer(TileBuffer* buffer);

// The memory message, owned by the image's owner window: a tile or a band of source rows could
// not be had. Every tile format speaks it.
void ShowMemoryShortage(const SourceImage* image);

// Copies tile (column, row) out of the source and writes it to `tilePath` as a BMP file of the
// source's own header kind, in the source's row order (a top-down source gives top-down tiles,
// with a negative height) and with the source's colour profile after its pixels when the source
// keeps one after its own. 1 when the tile file was completely written; 0 when the
// source cannot be opened or no longer matches the record, a read comes up short, the tile is
// too large for a BMP file or its buffer cannot be had (both told in the memory message), or the
// tile file cannot be created or written. With `buffer` the pixels go through that buffer, kept
// for the next tile; without it a buffer is had and given back for this tile alone.
int CutTile(const SourceImage* image, int32_t column, int32_t row, const char* tilePath,
            TileBuffer* buffer = nullptr);

// Names tile (column, row), composes its path in `folder` (or, with none, next to the source)
// and cuts it, through `buffer` when one is given (see CutTile). 1 when the tile file was
// written; 0 when the tile was not processed: indices outside the plan (`nameOut` untouched), a
// name or path that does not fit in 259 bytes or an empty folder text (`nameOut` empty), or a
// tile that could not be cut or written.
int WriteTile(const SourceImage* image, int32_t column, int32_t row, const char* folder, char* nameOut,
              TileBuffer* buffer = nullptr);

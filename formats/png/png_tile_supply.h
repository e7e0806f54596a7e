// The tiles of a PNG run as they are encoded, apart from the run that writes them
// (formats/png/png_tiles.h): the bands decoded from the source in the walk's order
// (formats/png/png_bands.h), and each tile encoded from its band on the encoding threads
// (formats/tile_encode_queue.h) in the source's own depth and colour type, with the chunks it
// carries on. The run takes the tiles in order. Nothing here knows of the verification or of
// the tiles' files: where the source cannot be decoded, the supply says so and the run asks the
// verification what that means.
#pragma once

#include <atomic>
#include <cstdint>

#include "formats/png/png_bands.h"
#include "formats/png/png_source.h"
#include "formats/tile_encode_queue.h"
#include "image/source_image.h"

struct PngTileSupply {
    const SourceImage* image = nullptr;
    const std::atomic<int32_t>* stop = nullptr;     // the user's stop (may be null)
    const std::atomic<int32_t>* closing = nullptr;  // the run's end before its tiles
    uint64_t budget = 0;
    PngChunks chunks;
    PngBands bands;  // the file, its header and the bands decoded from it
    TileEncodeQueue queue;
    bool started = false;  // the bands' pages and the encoding threads have been had
};

// What the supply answers besides the TileResults it passes on: the source cannot be decoded
// here (damaged, cut short, or changed under the run); the verification tells which.
const int kPngTileUndecodable = -100;

// Reads the header and the chunks of the source in `file` (of `fileBytes`, read through
// `fileLock`) and plans its bands within `budget`. kTileWritten; kTileSourceFailed when the
// header is no longer the record's (formats/source_record.h); kPngTileUndecodable when the rows
// cannot be begun. Neither the pages nor the threads are had yet.
int OpenPngTileSupply(PngTileSupply* supply, const SourceImage* image, FileHandle file, int64_t fileBytes,
                      LockHandle fileLock, uint64_t budget);

// At the first band: the bands' pages, the encoding threads and what serves them (the decoding
// thread, or for an interlaced image the whole image decoded here, reading the stops).
// kTileWritten, kTileMemoryFailed, kTileStopped or kPngTileUndecodable.
int StartPngTileSupply(PngTileSupply* supply);

// The tiles of a band, numbered row × slices + slice: its first tile (row × columns + column).
int32_t FirstTileOfPngBand(const PngTileSupply& supply, int32_t band);

// Waits until tile `tile`, the first of its band, is served (tiles before it not taken are
// dropped). kTileWritten; kTileMemoryFailed or kPngTileUndecodable when its band could not be
// decoded; kTileSourceFailed when the serving ended otherwise.
int WaitForPngTile(PngTileSupply* supply, int32_t tile);

// Ends the decoding thread and the encoding threads and gives the bands back.
void ClosePngTileSupply(PngTileSupply* supply);

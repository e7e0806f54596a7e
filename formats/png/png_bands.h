// The bands of a PNG run (formats/png/png_tiles.h): for each tile row the source rows it covers,
// decoded on a thread of their own and served to the encoding threads as they come.
//
// The columns are grouped into slices whose band fits the run's band budget (one tile column at
// least), each walking down the file with a decoder of its own; bands are numbered row × slices
// + slice, in the order the tiles are taken. Where two bands fit the budget the decoder fills
// two in turn, so that the next band is decoded while the encoders read the one before; else it
// waits until every tile of its one band has been read (copied out, or encoded in place). An
// interlaced image is decoded whole instead, pass by pass, and every tile is served at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/band_columns.h"
#include "formats/image_format.h"
#include "formats/png/png_source.h"
#include "formats/png/png_tile_encoder.h"
#include "formats/tile_encode_queue.h"
#include "image/source_image.h"
#include "platform/handles.h"
#include "platform/lock.h"

// A run of tile columns whose band fits the budget, served by a decoder of its own.
struct PngSlice : ColumnSlice {
    std::unique_ptr<PngDecoder> decoder;
};

struct PngBands {
    // The source, as the run opened it; the header is the run's, read before the bands start.
    const SourceImage* image = nullptr;
    FileHandle file = nullptr;
    LockHandle fileLock = nullptr;
    int64_t fileBytes = 0;
    PngHeader header{};
    std::vector<PngSlice> slices;
    std::vector<int32_t> sliceOfColumn;

    // Pages: one or two bands (each the widest slice's rows), or the whole interlaced image.
    uint8_t* buffers[2] = {nullptr, nullptr};
    int bufferCount = 0;
    uint8_t* wholeImage = nullptr;
    uint64_t heldBytes = 0;
    std::vector<uint8_t> sourceRow;  // one whole decoded row, where a slice keeps part of it
    // The encoders copy their tile's pixels out of the band, so that the band can be decoded
    // again under the tiles still being encoded; not where the copies would take too much.
    bool copyTiles = false;

    // The decoding thread, which serves each band to `queue` once it is decoded.
    TileEncodeQueue* queue = nullptr;
    ThreadHandle decoder = nullptr;
    LockHandle lock = nullptr;
    ConditionHandle changed = nullptr;
    int32_t unread[2] = {0, 0};  // guarded by `lock`: tiles of the band in each buffer not read yet
    bool quit = false;           // guarded by `lock`
    // The band that could not be decoded, and what that comes to (kTileMemoryFailed, or
    // kTileSourceFailed for a source that could not be read): written by the decoding thread
    // before it ends serving, read by the writer once WaitServed has answered false.
    int32_t failedBand = -1;
    int failure = 0;
};

// What the band that could not be decoded comes to (kTileMemoryFailed, kTileSourceFailed), or 0
// when none failed; once WaitServed has answered false.
inline int PngBandFailure(const PngBands& bands) { return bands.failedBand < 0 ? 0 : bands.failure; }

// Groups the columns into slices (the first one's decoder is `first`, which has read the header)
// whose bands keep to `budget`; an interlaced image has one slice of every column.
void PlanPngBands(PngBands* bands, uint64_t budget, std::unique_ptr<PngDecoder> first);

// Takes the pages of the bands (two where two fit `budget`) or of the whole interlaced image.
// False when they could not be had.
bool TakePngBandPages(PngBands* bands, uint64_t budget);

// The tiles of a band, which the encoding threads' window must take to let the next band be
// decoded: the widest slice's columns.
int32_t WidestPngSlice(const PngBands& bands);

// An interlaced image: decodes it whole, pass by pass. Reads `closing` and `stop` between rows.
// kTileWritten, kTileStopped when either was set, or kTileSourceFailed.
int DecodeWholePngImage(PngBands* bands, const std::atomic<int32_t>* closing, const std::atomic<int32_t>* stop);

// Starts the thread that decodes the bands one after another and serves them to `queue`. False
// when it could not be started.
bool StartPngBandDecoder(PngBands* bands, TileEncodeQueue* queue);

// The pixels of tile `tile` (row × columns + column) in its band, for its encoder; `copy` is
// the memory of its own into which they were copied (free it), or null where they were left in
// the band. False when the copy's memory could not be had.
bool PngTilePixelsOf(PngBands* bands, int32_t tile, PngTilePixels* pixels, uint8_t** copy);

// Called by the encoder of `tile` once it no longer reads the band: after the copy, or after
// encoding in place.
void DonePngTileReading(PngBands* bands, int32_t tile);

// Ends the decoding thread: before the encoding threads are ended, since it serves them.
void StopPngBandDecoder(PngBands* bands);

// Ends the decoding thread and gives every page and decoder back (once the encoders have ended).
void ClosePngBands(PngBands* bands);

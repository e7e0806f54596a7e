#include "formats/converted_tiles.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "formats/tile_encode_queue.h"
#include "formats/tile_file.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "platform/threads.h"

struct ConvertedRun {
    const SourceImage* image = nullptr;
    const ImageFormat* source = nullptr;  // its reader serves the bands
    const ImageFormat* tiles = nullptr;   // its writer encodes the tiles
    const std::atomic<int32_t>* stop = nullptr;
    TileEncoding encoding;
    PixelReader* reader = nullptr;
    bool failed = false;
    int failure = kTileSourceFailed;  // what ends the run once it has failed
    int32_t row = -1;      // the tile row prepared
    int32_t written = 0;   // tiles written: damage found after the first is a failure
    TileEncodeQueue queue;
    bool started = false;  // the queue's threads are there

    // The band served: read by the encoders of its tiles, replaced by the refill (or, the
    // first, by the run) only while none of them reads it.
    PixelBand band;
    int32_t bandRow = -1;
    int32_t bandFirst = 0, bandEnd = 0;  // its tile columns
    int bandFailure = kTileWritten;      // what the last read answered, once it failed
};

namespace {

// The most bytes that the tiles in flight hold, counted at their pixels in the band's layout
// (an encoded tile is hardly ever larger): fewer threads encode, and fewer tiles wait, where
// tiles are large.
const uint64_t kTilesInFlightMostBytes = 64ull << 20;

bool Stopped(const ConvertedRun* run) { return run->stop != nullptr && *run->stop != 0; }

int64_t TileRightAt(const SourceImage* image, int32_t column) {
    return TileLeftAt(image, column) + TileWidthAt(image, column);
}

int32_t TileNumber(const ConvertedRun* run, int32_t column, int32_t row) { return row * run->image->columns + column; }

// Ends the run with `failure`; the answer to give (the run's caller shows the memory message).
int Fail(ConvertedRun* run, int failure) {
    if (failure == kTileSourceDamaged && run->written > 0) failure = kTileSourceFailed;
    run->failed = true;
    run->failure = failure;
    return failure;
}

// Reads the band of tile row `row` from tile column `first` on into the run: kTileWritten, or
// what the reader answered. A band that is not whole tiles of that row, from that column on, is a
// reader's fault: the source fails.
int ReadBand(ConvertedRun* run, int32_t row, int32_t first) {
    const SourceImage* image = run->image;
    if (Stopped(run)) return kTileStopped;
    PixelBand band;
    int result = run->source->readBand(run->reader, row, first, &band);
    if (result != kTileWritten) return result;
    const int64_t right = int64_t(band.left) + band.width;
    int32_t end = first;
    while (end < image->columns && TileRightAt(image, end) <= right) ++end;
    if (end == first || band.left != TileLeftAt(image, first) || TileRightAt(image, end - 1) != right ||
        band.top != TileTopAt(image, row) || band.height != TileHeightAt(image, row) || band.pixels == nullptr ||
        band.stride < int64_t(band.width) * BytesPerPixel(band.layout))
        return kTileSourceFailed;
    run->band = band;
    run->bandRow = row;
    run->bandFirst = first;
    run->bandEnd = end;
    return kTileWritten;
}

// Reads the band after the one served and serves its tiles (a TileEncodeQueue refill): false
// at the plan's end or when the read failed (its answer kept for the taker).
bool RefillBand(void* context, int32_t* first, int32_t* end) {
    ConvertedRun* run = static_cast<ConvertedRun*>(context);
    int32_t row = run->bandRow, column = run->bandEnd;
    if (column == run->image->columns) {
        ++row;
        column = 0;
    }
    if (row >= run->image->rows) return false;
    int result = ReadBand(run, row, column);
    if (result != kTileWritten) {
        run->bandFailure = result;
        return false;
    }
    *first = TileNumber(run, run->bandFirst, row);
    *end = TileNumber(run, run->bandEnd, row);
    return true;
}

// Encodes tile `number` from its part of the band served (a TileEncodeQueue encoder). The
// writer reads the band while it encodes: the queue hears that it is done as it returns, once
// the tile is stored, so that the next band is read after the last tile is there to be taken.
int EncodeServedTile(void* context, TileEncodeQueue*, int32_t number, EncodedTile* out) {
    ConvertedRun* run = static_cast<ConvertedRun*>(context);
    if (Stopped(run)) return kTileStopped;
    const SourceImage* image = run->image;
    const int32_t row = number / image->columns, column = number % image->columns;
    const PixelBand part = PartOfBand(run->band, int32_t(TileLeftAt(image, column)), int32_t(TileTopAt(image, row)),
                                      TileWidthAt(image, column), TileHeightAt(image, row));
    int result = run->tiles->encodeTile(part, run->encoding, out);
    if (result == kTileWritten || result == kTileNotWritten || result == kTileMemoryFailed) return result;
    return kTileNotWritten;  // a writer answers nothing else
}

// The encoding threads and the tiles in flight: as many threads as the machine runs at once,
// fewer where their tiles would hold more than kTilesInFlightMostBytes; twice as many tiles in
// flight where they fit.
void ThreadsAndWindow(const ConvertedRun* run, int* threads, int32_t* window) {
    const SourceImage* image = run->image;
    const uint64_t tileBytes = std::max<uint64_t>(1, uint64_t(WidestTileWidth(image)) * uint64_t(TallestTileHeight(image)) *
                                                         uint64_t(BytesPerPixel(image->layout)));
    const uint64_t fit = std::max<uint64_t>(1, kTilesInFlightMostBytes / tileBytes);
    *threads = int(std::min<uint64_t>(uint64_t(std::max(1, ProcessorCount())), fit));
    *window = int32_t(std::min<uint64_t>(uint64_t(2 * *threads), std::max<uint64_t>(uint64_t(*threads), fit)));
}

// At the first row: the encoding threads, and the first band read and served.
int StartBands(ConvertedRun* run, int32_t row) {
    int threads = 1;
    int32_t window = 1;
    ThreadsAndWindow(run, &threads, &window);
    run->started = true;
    if (!run->queue.Start(threads, window, EncodeServedTile, RefillBand, run)) return Fail(run, kTileMemoryFailed);
    int result = ReadBand(run, row, 0);
    if (result != kTileWritten) return Fail(run, result);
    run->queue.Serve(TileNumber(run, run->bandFirst, row), TileNumber(run, run->bandEnd, row));
    return kTileWritten;
}

// Waits until tile `number` is served: kTileWritten, or the failure of the band that would
// have held it.
int BringTile(ConvertedRun* run, int32_t number) {
    if (run->queue.WaitServed(number)) return kTileWritten;
    return Fail(run, run->bandFailure != kTileWritten ? run->bandFailure : kTileSourceFailed);
}

}  // namespace

ConvertedRun* OpenConvertedRun(const RunStart& start) {
    ConvertedRun* run = new ConvertedRun;
    run->image = start.image;
    run->source = start.image->format;
    run->tiles = start.tileFormat;
    run->stop = start.stop;
    run->encoding = start.encoding;
    run->encoding.profile = nullptr;
    run->encoding.profileBytes = 0;
    if (run->source == nullptr || run->source->openReader == nullptr || run->source->readBand == nullptr ||
        run->source->closeReader == nullptr || run->tiles == nullptr || run->tiles->encodeTile == nullptr ||
        !start.image->planValid) {
        Fail(run, kTileSourceFailed);
        return run;
    }
    run->reader = run->source->openReader(start, &run->encoding.profile, &run->encoding.profileBytes);
    return run;
}

int PrepareConvertedRow(ConvertedRun* run, int32_t row) {
    if (run->failed) return run->failure;
    if (Stopped(run)) return Fail(run, kTileStopped);
    run->row = row;
    if (!run->started) return StartBands(run, row);
    return BringTile(run, TileNumber(run, 0, row));
}

int CutConvertedTile(ConvertedRun* run, int32_t column, int32_t row, const char* tilePath) {
    if (run->failed) return run->failure;
    if (row != run->row || column < 0 || column >= run->image->columns) return kTileNotWritten;
    if (Stopped(run)) return Fail(run, kTileStopped);
    const int32_t number = TileNumber(run, column, row);
    int brought = BringTile(run, number);
    if (brought != kTileWritten) return brought;
    EncodedTile tile;
    const int encoded = run->queue.Take(number, &tile);
    if (encoded == kTileMemoryFailed || encoded == kTileStopped) {
        std::free(tile.bytes);
        return Fail(run, encoded);
    }
    const int written = encoded == kTileWritten && tilePath != nullptr
                            ? WriteWholeFile(tilePath, static_cast<const uint8_t*>(tile.bytes), tile.count)
                            : 0;
    std::free(tile.bytes);
    if (!written) return kTileNotWritten;
    ++run->written;
    return kTileWritten;
}

void CloseConvertedRun(ConvertedRun* run) {
    if (run == nullptr) return;
    run->queue.Finish();  // waits for the tiles being encoded and a band being read
    if (run->reader != nullptr) run->source->closeReader(run->reader);
    delete run;
}

#include "formats/converted_tiles.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "formats/tile_encode_queue.h"
#include "formats/tile_file.h"
#include "formats/unverified_tiles.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "platform/lock.h"
#include "platform/threads.h"

struct ConvertedRun {
    // A band as the run holds it for the encoders of its tiles: a copy of what the reader served,
    // so that the reader can go on to the next band at once. Filled again only once every tile
    // served from it has been encoded.
    struct BandCopy {
        uint8_t* bytes = nullptr;
        size_t capacity = 0;
        PixelBand band;                // its pixels at `bytes`
        int32_t first = 0, end = 0;    // the tiles served from it, by their numbers in the walk
        int32_t unencoded = 0;         // of them, those not encoded yet (guarded by the run's lock)
    };

    const SourceImage* image = nullptr;
    const ImageFormat* source = nullptr;  // its reader serves the bands
    const ImageFormat* tiles = nullptr;   // its writer encodes the tiles
    const std::atomic<int32_t>* stop = nullptr;
    TileEncoding encoding;
    uint64_t earlyTilesHeldBytes = kUnverifiedTilesHeldBytes;
    PixelReader* reader = nullptr;
    bool failed = false;
    int failure = kTileSourceFailed;  // what ends the run once it has failed
    int32_t row = -1;      // the tile row prepared
    int32_t written = 0;   // tiles written: damage found after the first is a failure
    // The reader verifies the whole source beside its bands (its `verdict`): until it has passed,
    // the tiles are written under temporary names, and none takes its own.
    bool verified = false;
    EarlyTiles early;
    TileEncodeQueue queue;
    bool started = false;  // the queue's threads are there

    // The bands: the first read by the run, the others by `readAhead`, each copied into the
    // copy two bands back once that one's tiles are encoded, then served.
    BandCopy copies[2];
    int32_t bandsCopied = 0;
    int32_t bandRow = -1;                // where the last band read ends: its tile row
    int32_t bandEnd = 0;                 // and the tile column after its last
    ThreadHandle readAhead = nullptr;
    LockHandle lock = nullptr;           // guards what follows and the copies' `unencoded`
    ConditionHandle encoded = nullptr;   // a copy's tiles are all encoded, or the run ends
    bool closing = false;                // the run is closed: read no more
    int bandFailure = kTileWritten;      // what the last read answered, once it failed
};

namespace {

typedef ConvertedRun::BandCopy BandCopy;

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
    DropEarlyTiles(&run->early);
    run->failed = true;
    run->failure = failure;
    return failure;
}

// Reads the band of tile row `row` from tile column `first` on into `band`, its tile columns
// ending at `*end`: kTileWritten, or what the reader answered. A band that is not whole tiles
// of that row, from that column on, is a reader's fault: the source fails.
int ReadBand(ConvertedRun* run, int32_t row, int32_t first, PixelBand* band, int32_t* end) {
    const SourceImage* image = run->image;
    if (Stopped(run)) return kTileStopped;
    int result = run->source->readBand(run->reader, row, first, band);
    if (result != kTileWritten) return result;
    const int64_t right = int64_t(band->left) + band->width;
    *end = first;
    while (*end < image->columns && TileRightAt(image, *end) <= right) ++*end;
    if (*end == first || band->left != TileLeftAt(image, first) || TileRightAt(image, *end - 1) != right ||
        band->top != TileTopAt(image, row) || band->height != TileHeightAt(image, row) || band->pixels == nullptr ||
        band->stride < int64_t(band->width) * BytesPerPixel(band->layout))
        return kTileSourceFailed;
    return kTileWritten;
}

// The copy that the next band goes into, once every tile served from it has been encoded: null
// when the run is closed first.
BandCopy* FreeCopy(ConvertedRun* run) {
    BandCopy* copy = &run->copies[run->bandsCopied % 2];
    EnterLock(run->lock);
    while (copy->unencoded > 0 && !run->closing) WaitCondition(run->encoded, run->lock);
    if (run->closing) copy = nullptr;
    LeaveLock(run->lock);
    return copy;
}

// Copies `band` (tile columns [first, end) of tile row `row`) into `copy`, its rows packed,
// and serves its tiles: false when memory for it cannot be had.
bool CopyAndServe(ConvertedRun* run, BandCopy* copy, const PixelBand& band, int32_t row, int32_t first,
                  int32_t end) {
    const size_t rowBytes = size_t(band.width) * size_t(BytesPerPixel(band.layout));
    const size_t bytes = rowBytes * size_t(band.height);
    if (bytes > copy->capacity) {
        std::free(copy->bytes);
        copy->capacity = 0;
        copy->bytes = static_cast<uint8_t*>(std::malloc(bytes));
        if (copy->bytes == nullptr) return false;
        copy->capacity = bytes;
    }
    for (int32_t y = 0; y < band.height; ++y)
        std::memcpy(copy->bytes + size_t(y) * rowBytes, band.pixels + int64_t(y) * band.stride, rowBytes);
    const int32_t firstTile = TileNumber(run, first, row), endTile = TileNumber(run, end - 1, row) + 1;
    EnterLock(run->lock);
    copy->band = band;
    copy->band.stride = int64_t(rowBytes);
    copy->band.pixels = copy->bytes;
    copy->first = firstTile;
    copy->end = endTile;
    copy->unencoded = endTile - firstTile;
    LeaveLock(run->lock);
    ++run->bandsCopied;
    run->bandRow = row;
    run->bandEnd = end;
    run->queue.Serve(firstTile, endTile);
    return true;
}

// Reads, copies and serves the band after the last one served: kTileWritten, kTileNotServed at
// the plan's end or once the run is closed, or what the read answered.
int ServeNextBand(ConvertedRun* run) {
    int32_t row = run->bandRow, column = run->bandEnd;
    if (column == run->image->columns) {
        ++row;
        column = 0;
    }
    if (row >= run->image->rows) return TileEncodeQueue::kTileNotServed;
    EnterLock(run->lock);
    const bool closing = run->closing;
    LeaveLock(run->lock);
    if (closing) return TileEncodeQueue::kTileNotServed;
    PixelBand band;
    int32_t end = column;
    int result = ReadBand(run, row, column, &band, &end);
    if (result != kTileWritten) return result;
    BandCopy* copy = FreeCopy(run);
    if (copy == nullptr) return TileEncodeQueue::kTileNotServed;
    return CopyAndServe(run, copy, band, row, column, end) ? kTileWritten : kTileMemoryFailed;
}

// The run's own thread after the first band: reads each band while the tiles of those before
// it are encoded, until the plan's end, a failure (kept for the taker) or the run's close.
int ReadBandsAhead(void* context) {
    ConvertedRun* run = static_cast<ConvertedRun*>(context);
    int result = kTileWritten;
    while ((result = ServeNextBand(run)) == kTileWritten) {
    }
    if (result != TileEncodeQueue::kTileNotServed) {
        EnterLock(run->lock);
        run->bandFailure = result;
        LeaveLock(run->lock);
    }
    run->queue.EndServing();
    return 1;
}

// The copy that holds tile `number`, which is served and not encoded yet.
BandCopy* CopyHolding(ConvertedRun* run, int32_t number) {
    EnterLock(run->lock);
    BandCopy* copy = &run->copies[0];
    if (number < copy->first || number >= copy->end) copy = &run->copies[1];
    LeaveLock(run->lock);
    return copy;
}

// Encodes tile `number` from its part of the copy that holds it (a TileEncodeQueue encoder),
// then lets the copy be filled again once it was the last of its tiles.
int EncodeServedTile(void* context, TileEncodeQueue*, int32_t number, EncodedTile* out) {
    ConvertedRun* run = static_cast<ConvertedRun*>(context);
    BandCopy* copy = CopyHolding(run, number);
    int result = kTileStopped;
    if (!Stopped(run)) {
        const SourceImage* image = run->image;
        const int32_t row = number / image->columns, column = number % image->columns;
        const PixelBand part = PartOfBand(copy->band, int32_t(TileLeftAt(image, column)),
                                          int32_t(TileTopAt(image, row)), TileWidthAt(image, column),
                                          TileHeightAt(image, row));
        result = run->tiles->encodeTile(part, run->encoding, out);
        if (result != kTileWritten && result != kTileNotWritten && result != kTileMemoryFailed)
            result = kTileNotWritten;  // a writer answers nothing else
    }
    EnterLock(run->lock);
    if (--copy->unencoded == 0) WakeCondition(run->encoded);
    LeaveLock(run->lock);
    return result;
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

// At the first row: the encoding threads, the first band read and served here (what it answers
// is the run's), and the thread that reads the others.
int StartBands(ConvertedRun* run, int32_t row) {
    int threads = 1;
    int32_t window = 1;
    ThreadsAndWindow(run, &threads, &window);
    run->started = true;
    run->lock = CreateLock();
    run->encoded = CreateCondition();
    if (run->encoded == nullptr || !run->queue.Start(threads, window, EncodeServedTile, nullptr, run))
        return Fail(run, kTileMemoryFailed);
    PixelBand band;
    int32_t end = 0;
    int result = ReadBand(run, row, 0, &band, &end);
    if (result != kTileWritten) return Fail(run, result);
    if (!CopyAndServe(run, &run->copies[0], band, row, 0, end)) return Fail(run, kTileMemoryFailed);
    run->readAhead = StartThread(ReadBandsAhead, run);
    if (run->readAhead == nullptr) return Fail(run, kTileMemoryFailed);
    return kTileWritten;
}

// Waits until tile `number` is served, unless the early writes have taken it already:
// kTileWritten, or the failure of the band that would have held it.
int BringTile(ConvertedRun* run, int32_t number) {
    if (number < run->early.taken || run->queue.WaitServed(number)) return kTileWritten;
    EnterLock(run->lock);
    const int failure = run->bandFailure;
    LeaveLock(run->lock);
    return Fail(run, failure != kTileWritten ? failure : kTileSourceFailed);
}

// The reader's verdict on the whole source (formats/image_format.h): kTileWritten for one that
// verifies every band before serving it.
int VerdictOf(ConvertedRun* run, bool wait) {
    return run->source->verdict != nullptr ? run->source->verdict(run->reader, wait) : kTileWritten;
}

bool Verifying(void* context) {
    ConvertedRun* run = static_cast<ConvertedRun*>(context);
    return !Stopped(run) && VerdictOf(run, false) == 0;
}

// Before tile `number` takes its own name: the verdict on the whole source, the tiles from
// `number` on written under temporary names while it is awaited. kTileWritten once the source
// has passed, or what ends the run.
int AwaitVerdict(ConvertedRun* run, int32_t number, const char* tilePath) {
    int verdict = VerdictOf(run, false);
    if (verdict == 0) {
        if (tilePath != nullptr)
            WriteTilesEarly(&run->early, &run->queue, number, run->image->columns * run->image->rows, tilePath,
                            reinterpret_cast<uintptr_t>(run), run->earlyTilesHeldBytes,
                            EncoderAnswers{kTileWritten, kTileMemoryFailed},
                            Verifying, run);
        verdict = VerdictOf(run, true);
    }
    if (verdict != kTileWritten) return Fail(run, verdict);
    run->verified = true;
    return kTileWritten;
}

}  // namespace

ConvertedRun* OpenConvertedRun(const RunStart& start) {
    ConvertedRun* run = new ConvertedRun;
    run->image = start.image;
    run->source = start.image->format;
    run->tiles = start.tileFormat;
    run->stop = start.stop;
    run->encoding = start.encoding;
    run->earlyTilesHeldBytes = start.earlyTilesHeldBytes;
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
    if (!run->verified) {
        int verdict = AwaitVerdict(run, number, tilePath);
        if (verdict != kTileWritten) return verdict;
    }
    if (number < UnverifiedEnd(run->early.files)) {
        if (!ClaimUnverifiedTile(&run->early.files, number, tilePath)) return kTileNotWritten;
        ++run->written;
        return kTileWritten;
    }
    EncodedTile tile;
    const int encoded = TakeEncodedTile(&run->early, &run->queue, number, &tile);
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
    if (run->readAhead != nullptr) {
        // It may wait for a copy whose tiles will not be encoded now that nobody takes them.
        EnterLock(run->lock);
        run->closing = true;
        WakeCondition(run->encoded);
        LeaveLock(run->lock);
        JoinThread(run->readAhead);
    }
    run->queue.Finish();  // waits for the tiles being encoded
    DropEarlyTiles(&run->early);
    if (run->reader != nullptr) run->source->closeReader(run->reader);
    for (BandCopy& copy : run->copies) std::free(copy.bytes);
    if (run->encoded != nullptr) DeleteCondition(run->encoded);
    if (run->lock != nullptr) DeleteLock(run->lock);
    delete run;
}

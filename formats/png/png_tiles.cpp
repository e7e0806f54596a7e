#include "formats/png/png_tiles.h"
#include "formats/png/png_run_probe.h"  // PngRunHeld is defined here, beside the run

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "formats/png/png_bands.h"
#include "formats/png/png_source.h"
#include "formats/png/png_tile_encoder.h"
#include "formats/png/png_unverified_tiles.h"
#include "formats/png/png_verify.h"
#include "formats/source_record.h"
#include "formats/tile_encode_queue.h"
#include "formats/tile_file.h"
#include "image/split_plan.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "platform/threads.h"

struct PngTileRun {
    const SourceImage* image = nullptr;
    const std::atomic<int32_t>* stop = nullptr;
    uint64_t budget = 0;
    PngChunks chunks;
    PngBands bands;  // the file, its header and the bands decoded from it
    bool failed = false;
    int failure = kTileSourceFailed;  // what ends the run once it has failed
    int32_t row = -1;      // the tile row prepared
    int32_t current = -1;  // the band whose tiles the writer takes, numbered row × slices + slice
    TileEncodeQueue queue;
    bool started = false;  // the bands' pages, the encoding threads and the decoder are there

    // The verification, on a thread of its own until `verdict` has been taken.
    ThreadHandle verifier = nullptr;
    std::atomic<int32_t> closing{0};        // set when the run ends before the verification
    std::atomic<int32_t> verifierEnded{0};  // set by the verifier as it ends, after `verdict`
    int verdict = 0;                        // a PngVerdict once the verifier has ended
    bool verified = false;                  // the verdict has been taken

    // Tiles taken from the queue and written under temporary names while the verification runs,
    // and the one after them that could not be (`heldTile`, its encoder's answer `heldResult`),
    // which the writer takes instead of the queue's.
    UnverifiedTiles early;
    int32_t heldNumber = -1;
    int heldResult = 0;
    EncodedTile heldTile;
    int32_t queueTaken = 0;  // the first tile that the early writes have not taken from the queue
};

namespace {

// The most bytes that the encoding threads' copies of their tiles' pixels take together.
const uint64_t kCopiedTilesMostBytes = 8ull << 20;
// The most bytes that a window wider than twice the threads may hold, counted at a tile's pixels
// and carried chunks each (an encoded tile is hardly ever larger).
const uint64_t kWindowMostBytes = 16ull << 20;
// The smallest source whose tiles are written before its verification has ended. A smaller one
// is verified in a few tens of milliseconds, less than what its tiles' second names would cost
// (under Wine every new name in a folder reads the whole folder).
const int64_t kEarlyTilesFromBytes = 8ll << 20;

// The bytes of the chunks every tile carries.
uint64_t CarriedChunkBytes(const PngChunks& chunks) {
    uint64_t bytes = chunks.iccpProfile.size();
    if (chunks.hasPlte) bytes += 3 * 256;
    if (chunks.hasTrns) bytes += 256;
    return bytes;
}

bool Stopped(const PngTileRun* run) {
    return run->closing != 0 || (run->stop != nullptr && *run->stop != 0);
}

bool StoppedFor(void* run) { return Stopped(static_cast<PngTileRun*>(run)); }

int VerifySource(PngTileRun* run) {
    const PngBands& bands = run->bands;
    return VerifyPngSource(bands.file, bands.fileBytes, bands.fileLock, bands.header, StoppedFor, run);
}

int Verify(void* argument) {
    PngTileRun* run = static_cast<PngTileRun*>(argument);
    run->verdict = VerifySource(run);
    run->verifierEnded = 1;
    return 1;
}

// Waits for the verification to end: its verdict.
int TakeVerdict(PngTileRun* run) {
    if (!run->verified) {
        JoinThread(run->verifier);
        run->verifier = nullptr;
        run->verified = true;
    }
    return run->verdict;
}

// What a verdict other than kPngVerified ends the run with.
int FailureOf(int verdict) {
    switch (verdict) {
        case kPngFoundDamaged: return kTileSourceDamaged;
        case kPngVerifyNoMemory: return kTileMemoryFailed;
        case kPngVerifyStopped: return kTileNotWritten;
        default: return kTileSourceFailed;
    }
}

// Ends the run with `failure`; the answer to give. No tile written early is left.
int Fail(PngTileRun* run, int failure) {
    if (failure == kTileMemoryFailed && !(run->failed && run->failure == kTileMemoryFailed))
        ShowMemoryShortage(run->image);
    RemoveUnverifiedTiles(&run->early);
    run->failed = true;
    run->failure = failure;
    return failure;
}

// What a source whose band could not be decoded ends the run with: before the first tile, what
// its verification found.
int FailSource(PngTileRun* run) {
    if (run->verified && run->verdict == kPngVerified) return Fail(run, kTileSourceFailed);
    int verdict = TakeVerdict(run);
    return Fail(run, verdict == kPngVerified ? kTileSourceFailed : FailureOf(verdict));
}

// Encodes tile `tile` (row × columns + column) from its band (a TileEncodeQueue encoder).
int EncodeServedTile(void* context, TileEncodeQueue*, int32_t tile, EncodedTile* out) {
    PngTileRun* run = static_cast<PngTileRun*>(context);
    PngTilePixels pixels;
    uint8_t* copy = nullptr;
    const bool had = PngTilePixelsOf(&run->bands, tile, &pixels, &copy);
    const bool inPlace = had && copy == nullptr;
    if (!inPlace) DonePngTileReading(&run->bands, tile);
    if (!had) return kPngTileOutOfMemory;
    int result = EncodePngTile(run->bands.header, run->chunks, pixels, out);
    if (inPlace) DonePngTileReading(&run->bands, tile);
    std::free(copy);
    return result;
}

// Band `number` is the writer's next: waits until it is served (tiles of the bands before it
// not taken are dropped).
int BringBand(PngTileRun* run, int32_t number) {
    const PngBands& bands = run->bands;
    const int32_t slices = int32_t(bands.slices.size());
    const int32_t firstTile = number / slices * run->image->columns + bands.slices[size_t(number % slices)].firstColumn;
    if (firstTile < run->queueTaken) return kTileWritten;  // taken by the early writes
    if (run->queue.WaitServed(firstTile)) return kTileWritten;
    if (bands.failedBand < 0) return Fail(run, kTileSourceFailed);
    return bands.failure == kTileMemoryFailed ? Fail(run, kTileMemoryFailed) : FailSource(run);
}

// The encoding threads' window: twice their number, or wider where a band's tiles need it.
int32_t WindowOf(const PngTileRun* run, int threads) {
    int32_t window = 2 * threads;
    if (!run->bands.copyTiles) return window;
    // With twice the threads fewer than a band's tiles, a band's last tiles could not be handed
    // out (and its buffer decoded again) before the writer took its first ones, which waits for
    // their encoding: every band would wait for an encode. Where a band's tiles and as many
    // again as there are threads (those of the band before still being encoded) fit
    // kWindowMostBytes, at a tile's pixels and its carried chunks each, the window takes them.
    const uint64_t tileBytes = uint64_t(TileRowBytes(run->image->tileWidth, run->bands.header.bitsPerPixel) + 1) *
                               uint64_t(TallestTileHeight(run->image));
    const uint64_t heldBytes = tileBytes + CarriedChunkBytes(run->chunks) + 4096;
    const int32_t wanted = WidestPngSlice(run->bands) + threads;
    if (wanted > window && uint64_t(wanted) * heldBytes <= kWindowMostBytes) window = wanted;
    return window;
}

// At the first band: the bands' pages, the encoding threads and what serves them (the decoding
// thread, or for an interlaced image the whole image decoded here). kTileWritten, or the failure.
int StartBands(PngTileRun* run) {
    PngBands& bands = run->bands;
    if (!TakePngBandPages(&bands, run->budget)) return Fail(run, kTileMemoryFailed);
    const int threads = ProcessorCount();
    if (!bands.header.interlaced) {
        const uint64_t tileBytes = uint64_t(TileRowBytes(run->image->tileWidth, bands.header.bitsPerPixel) + 1) *
                                   uint64_t(TallestTileHeight(run->image));
        bands.copyTiles = uint64_t(threads) * tileBytes <= kCopiedTilesMostBytes;
    }
    run->started = true;
    if (!run->queue.Start(threads, WindowOf(run, threads), EncodeServedTile, nullptr, run))
        return Fail(run, kTileMemoryFailed);
    if (!bands.header.interlaced)
        return StartPngBandDecoder(&bands, &run->queue) ? kTileWritten : Fail(run, kTileMemoryFailed);
    int decoded = DecodeWholePngImage(&bands, &run->closing, run->stop);
    if (decoded == kTileNotWritten) return Fail(run, kTileNotWritten);
    if (decoded != kTileWritten) return FailSource(run);
    run->queue.Serve(0, run->image->columns * run->image->rows);
    run->queue.EndServing();
    return kTileWritten;
}

// While a large source is verified, takes the tiles from `number` on as they are encoded and
// writes them under temporary names, so that the encoding threads go on instead of waiting for
// the verdict; ends with the verification, at Stop, where the bands have ended, or at a tile that
// cannot be written (it is held then).
void WriteEarly(PngTileRun* run, int32_t number, const char* tilePath) {
    if (run->bands.fileBytes < kEarlyTilesFromBytes || tilePath == nullptr) return;
    StartUnverifiedTiles(&run->early, tilePath, number, reinterpret_cast<uintptr_t>(run));
    const int32_t tiles = run->image->columns * run->image->rows;
    while (run->verifierEnded == 0 && !Stopped(run)) {
        const int32_t next = UnverifiedEnd(run->early);
        if (next >= tiles || !run->queue.WaitServed(next)) break;
        EncodedTile tile;
        int encoded = run->queue.Take(next, &tile);
        if (encoded == kPngTileOutOfMemory || !KeepUnverifiedTile(&run->early, tile, encoded == kPngTileEncoded)) {
            run->heldNumber = next;
            run->heldResult = encoded;
            run->heldTile = tile;
            break;
        }
        std::free(tile.bytes);
    }
    run->queueTaken = UnverifiedEnd(run->early) + (run->heldNumber >= 0 ? 1 : 0);
}

// Tile `number`, encoded: from the early writes' held tile or from the queue.
int TakeTile(PngTileRun* run, int32_t number, EncodedTile* tile) {
    if (run->heldNumber >= 0 && number > run->heldNumber) {  // passed over
        std::free(run->heldTile.bytes);
        run->heldTile = EncodedTile();
        run->heldNumber = -1;
    }
    if (number != run->heldNumber) return run->queue.Take(number, tile);
    *tile = run->heldTile;
    run->heldTile = EncodedTile();
    run->heldNumber = -1;
    return run->heldResult;
}

void OpenRun(PngTileRun* run, const RunStart& start) {
    const SourceImage* image = start.image;
    PngBands& bands = run->bands;
    bands.image = image;
    bands.file = OpenFileForReading(image->path);
    if (bands.file == nullptr || !FileMatchesRecord(bands.file, image) || !GetOpenFileSize(bands.file, &bands.fileBytes) ||
        !image->planValid) {
        Fail(run, kTileSourceFailed);
        return;
    }
    bands.fileLock = CreateLock();
    // The source must still be the loaded image.
    std::unique_ptr<PngDecoder> first(new PngDecoder(bands.file, bands.fileBytes, bands.fileLock));
    if (first->Open(&bands.header) != kPngReadable || bands.header.width != image->width ||
        bands.header.height != image->height || bands.header.bitsPerPixel != image->bitsPerPixel) {
        Fail(run, kTileSourceFailed);
        return;
    }
    first->ReadChunks(&run->chunks);
    if (!first->BeginRows()) {
        // Damage right behind the header: the verification, here and now, tells whether the
        // source is damaged.
        run->verdict = VerifySource(run);
        run->verified = true;
        FailSource(run);
        return;
    }
    PlanPngBands(&bands, start.bandBudget, std::move(first));
    try {
        run->verifier = StartThread(Verify, run);
    } catch (const std::bad_alloc&) {
        run->verifier = nullptr;
    }
    if (run->verifier == nullptr) {
        run->verified = true;  // nothing to wait for
        Fail(run, kTileMemoryFailed);
    }
}

}  // namespace

PngTileRun* OpenPngTileRun(const RunStart& start) {
    PngTileRun* run = new PngTileRun;
    run->image = start.image;
    run->stop = start.stop;
    run->budget = start.bandBudget;
    try {
        OpenRun(run, start);
    } catch (const std::bad_alloc&) {
        if (!run->failed || run->failure != kTileMemoryFailed) Fail(run, kTileMemoryFailed);
    }
    return run;
}

int PreparePngBand(PngTileRun* run, int32_t row) {
    if (run->failed) return run->failure;
    if (run->row == -1 && StartBands(run) != kTileWritten) return run->failure;
    run->row = row;
    run->current = row * int32_t(run->bands.slices.size());
    return BringBand(run, run->current);
}

int CutPngTile(PngTileRun* run, int32_t column, int32_t row, const char* tilePath) {
    if (run->failed || row != run->row) return run->failure;
    const std::vector<PngSlice>& slices = run->bands.slices;
    while (column >= slices[size_t(run->current) % slices.size()].endColumn) {
        // The next slice: its decoder walks down to this band.
        int brought = BringBand(run, ++run->current);
        if (brought != kTileWritten) return brought;
    }
    const int32_t number = row * run->image->columns + column;
    // No tile takes its own name before the whole source has been verified.
    if (!run->verified) {
        WriteEarly(run, number, tilePath);
        int verdict = TakeVerdict(run);
        if (verdict != kPngVerified) return Fail(run, FailureOf(verdict));
    }
    if (number < UnverifiedEnd(run->early))
        return ClaimUnverifiedTile(&run->early, number, tilePath) ? kTileWritten : kTileNotWritten;
    EncodedTile tile;
    int encoded = TakeTile(run, number, &tile);
    if (encoded == kPngTileOutOfMemory) return Fail(run, kTileMemoryFailed);
    int written = encoded == kPngTileEncoded && tilePath != nullptr
                      ? WriteWholeFile(tilePath, static_cast<const uint8_t*>(tile.bytes), tile.count)
                      : 0;
    std::free(tile.bytes);
    return written ? kTileWritten : kTileNotWritten;
}

PngRunHolding PngRunHeld(const PngTileRun* run) {
    PngRunHolding holding;
    holding.bandBytes = run->bands.heldBytes;
    if (run->started) {
        holding.mostTilesAhead = run->queue.MostTilesAhead();
        holding.mostEncodedBytes = run->queue.MostBytesHeld();
        holding.window = run->queue.Window();
    }
    return holding;
}

void ClosePngTileRun(PngTileRun* run) {
    if (run == nullptr) return;
    run->closing = 1;
    if (!run->verified && run->verifier != nullptr) TakeVerdict(run);
    RemoveUnverifiedTiles(&run->early);
    std::free(run->heldTile.bytes);
    StopPngBandDecoder(&run->bands);  // it serves the queue
    run->queue.Finish();
    ClosePngBands(&run->bands);
    if (run->bands.file != nullptr) CloseFileHandle(run->bands.file);
    if (run->bands.fileLock != nullptr) DeleteLock(run->bands.fileLock);
    delete run;
}

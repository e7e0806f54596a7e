#include "formats/png/png_tiles.h"
#include "formats/png/png_run_probe.h"  // PngRunHeld is defined here, beside the run

#include <atomic>
#include <cstdlib>
#include <new>

#include "formats/png/png_tile_supply.h"
#include "formats/png/png_unverified_tiles.h"
#include "formats/png/png_verify.h"
#include "formats/source_record.h"
#include "formats/tile_file.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "platform/threads.h"

namespace {

// The verification of the whole source (formats/png/png_verify.h), on a thread of its own until
// its verdict has been taken.
struct Verification {
    ThreadHandle thread = nullptr;
    std::atomic<int32_t> ended{0};  // set by the thread as it ends, after `verdict`
    int verdict = 0;                // a PngVerdict once the thread has ended
    bool taken = false;             // the verdict has been taken
};

// Tiles taken from the queue and written under temporary names while the verification runs, and
// the one after them that could not be (`heldNumber`, its encoder's answer `heldResult`), which
// the writer takes instead of the queue's.
struct EarlyTiles {
    UnverifiedTiles files;
    int32_t heldNumber = -1;
    int heldResult = 0;
    EncodedTile heldTile;
    int32_t taken = 0;  // the first tile that the early writes have not taken from the queue
};

}  // namespace

struct PngTileRun {
    const SourceImage* image = nullptr;
    const std::atomic<int32_t>* stop = nullptr;
    FileHandle file = nullptr;
    LockHandle fileLock = nullptr;          // shared by every reader of `file`
    std::atomic<int32_t> closing{0};        // set when the run ends before the verification
    PngTileSupply supply;                   // the bands and the tiles encoded from them
    Verification verification;
    EarlyTiles early;
    int32_t band = -1;  // the band whose tiles the writer takes (row × slices + slice); -1 before the first
    int failure = 0;    // what ended the run (a TileResult below 0), or 0 while it goes on
};

namespace {

// The smallest source whose tiles are written before its verification has ended. A smaller one
// is verified in a few tens of milliseconds, less than what its tiles' second names would cost
// (under Wine every new name in a folder reads the whole folder).
const int64_t kEarlyTilesFromBytes = 8ll << 20;

bool Stopped(const PngTileRun* run) {
    return run->closing != 0 || (run->stop != nullptr && *run->stop != 0);
}

bool StoppedFor(void* run) { return Stopped(static_cast<PngTileRun*>(run)); }

int VerifySource(PngTileRun* run) {
    const PngBands& bands = run->supply.bands;
    return VerifyPngSource(bands.file, bands.fileBytes, bands.fileLock, bands.header, StoppedFor, run);
}

int VerifyOnThread(void* argument) {
    PngTileRun* run = static_cast<PngTileRun*>(argument);
    run->verification.verdict = VerifySource(run);
    run->verification.ended = 1;
    return 1;
}

// False when no thread could be had: there is no verdict to wait for then.
bool StartVerification(PngTileRun* run) {
    Verification& verification = run->verification;
    try {
        verification.thread = StartThread(VerifyOnThread, run);
    } catch (const std::bad_alloc&) {
        verification.thread = nullptr;
    }
    if (verification.thread == nullptr) verification.taken = true;
    return verification.thread != nullptr;
}

// Waits for the verification to end: its verdict.
int TakeVerdict(PngTileRun* run) {
    Verification& verification = run->verification;
    if (!verification.taken) {
        if (verification.thread != nullptr) JoinThread(verification.thread);
        verification.thread = nullptr;
        verification.taken = true;
    }
    return verification.verdict;
}

// What a verdict comes to for the run: kTileWritten for a verified source.
int ResultOfVerdict(int verdict) {
    switch (verdict) {
        case kPngVerified: return kTileWritten;
        case kPngFoundDamaged: return kTileSourceDamaged;
        case kPngVerifyNoMemory: return kTileMemoryFailed;
        case kPngVerifyStopped: return kTileStopped;
        default: return kTileSourceFailed;
    }
}

// What the run answers for `result` (a TileResult, or the supply's kPngTileUndecodable), ending
// it where that is a failure: no tile written early is left then. A source that could not be
// decoded is what its verification finds (damaged, before the first tile, which waits for the
// verdict), or, where that found nothing, one that failed otherwise.
int Answer(PngTileRun* run, int result) {
    if (result == kPngTileUndecodable) {
        result = ResultOfVerdict(TakeVerdict(run));
        if (result == kTileWritten) result = kTileSourceFailed;
    }
    if (result < 0) {
        RemoveUnverifiedTiles(&run->early.files);
        run->failure = result;
    }
    return result;
}

// Band `run->band` is the writer's next: waits until it is served, unless the early writes have
// taken its tiles already.
int BringBand(PngTileRun* run) {
    const int32_t first = FirstTileOfPngBand(run->supply, run->band);
    if (first < run->early.taken) return kTileWritten;
    return Answer(run, WaitForPngTile(&run->supply, first));
}

// While a large source is verified, takes the tiles from `number` on as they are encoded and
// writes them under temporary names, so that the encoding threads go on instead of waiting for
// the verdict; ends with the verification, at Stop, where the bands have ended, or at a tile that
// cannot be written (it is held then).
void WriteEarly(PngTileRun* run, int32_t number, const char* tilePath) {
    EarlyTiles& early = run->early;
    if (run->supply.bands.fileBytes < kEarlyTilesFromBytes || tilePath == nullptr) return;
    StartUnverifiedTiles(&early.files, tilePath, number, reinterpret_cast<uintptr_t>(run));
    const int32_t tiles = run->image->columns * run->image->rows;
    TileEncodeQueue& queue = run->supply.queue;
    while (run->verification.ended == 0 && !Stopped(run)) {
        const int32_t next = UnverifiedEnd(early.files);
        if (next >= tiles || !queue.WaitServed(next)) break;
        EncodedTile tile;
        int encoded = queue.Take(next, &tile);
        if (encoded == kPngTileOutOfMemory || !KeepUnverifiedTile(&early.files, tile, encoded == kPngTileEncoded)) {
            early.heldNumber = next;
            early.heldResult = encoded;
            early.heldTile = tile;
            break;
        }
        std::free(tile.bytes);
    }
    early.taken = UnverifiedEnd(early.files) + (early.heldNumber >= 0 ? 1 : 0);
}

// Tile `number`, encoded: from the early writes' held tile or from the queue.
int TakeTile(PngTileRun* run, int32_t number, EncodedTile* tile) {
    EarlyTiles& early = run->early;
    if (early.heldNumber >= 0 && number > early.heldNumber) {  // passed over
        std::free(early.heldTile.bytes);
        early.heldTile = EncodedTile();
        early.heldNumber = -1;
    }
    if (number != early.heldNumber) return run->supply.queue.Take(number, tile);
    *tile = early.heldTile;
    early.heldTile = EncodedTile();
    early.heldNumber = -1;
    return early.heldResult;
}

void OpenRun(PngTileRun* run, const RunStart& start) {
    int64_t fileBytes = 0;
    run->file = OpenRecordedSource(start.image, &fileBytes);
    if (run->file == nullptr) {
        Answer(run, kTileSourceFailed);
        return;
    }
    run->fileLock = CreateLock();
    int opened = OpenPngTileSupply(&run->supply, start.image, run->file, fileBytes, run->fileLock, start.bandBudget);
    if (opened == kPngTileUndecodable) {
        // Damage right behind the header: the verification, here and now, tells whether the
        // source is damaged.
        run->verification.verdict = VerifySource(run);
        run->verification.taken = true;
    }
    if (opened != kTileWritten) {
        Answer(run, opened);
        return;
    }
    if (!StartVerification(run)) Answer(run, kTileMemoryFailed);
}

}  // namespace

PngTileRun* OpenPngTileRun(const RunStart& start) {
    PngTileRun* run = new PngTileRun;
    run->image = start.image;
    run->stop = start.stop;
    run->supply.stop = start.stop;
    run->supply.closing = &run->closing;
    try {
        OpenRun(run, start);
    } catch (const std::bad_alloc&) {
        Answer(run, kTileMemoryFailed);
    }
    return run;
}

int PreparePngBand(PngTileRun* run, int32_t row) {
    if (run->failure != 0) return run->failure;
    if (run->band == -1) {
        int started = Answer(run, StartPngTileSupply(&run->supply));
        if (started != kTileWritten) return started;
    }
    run->band = row * int32_t(run->supply.bands.slices.size());
    return BringBand(run);
}

int CutPngTile(PngTileRun* run, int32_t column, int32_t row, const char* tilePath) {
    if (run->failure != 0) return run->failure;
    const std::vector<PngSlice>& slices = run->supply.bands.slices;
    if (run->band < 0 || row != run->band / int32_t(slices.size())) return kTileSourceFailed;  // not prepared
    while (column >= slices[size_t(run->band) % slices.size()].endColumn) {
        // The next slice: its decoder walks down to this band.
        ++run->band;
        int brought = BringBand(run);
        if (brought != kTileWritten) return brought;
    }
    const int32_t number = row * run->image->columns + column;
    // No tile takes its own name before the whole source has been verified.
    if (!run->verification.taken) {
        WriteEarly(run, number, tilePath);
        int verified = ResultOfVerdict(TakeVerdict(run));
        if (verified != kTileWritten) return Answer(run, verified);
    }
    if (number < UnverifiedEnd(run->early.files))
        return ClaimUnverifiedTile(&run->early.files, number, tilePath) ? kTileWritten : kTileNotWritten;
    EncodedTile tile;
    int encoded = TakeTile(run, number, &tile);
    if (encoded == kPngTileOutOfMemory) return Answer(run, kTileMemoryFailed);
    int written = encoded == kPngTileEncoded && tilePath != nullptr
                      ? WriteWholeFile(tilePath, static_cast<const uint8_t*>(tile.bytes), tile.count)
                      : 0;
    std::free(tile.bytes);
    return written ? kTileWritten : kTileNotWritten;
}

PngRunHolding PngRunHeld(const PngTileRun* run) {
    PngRunHolding holding;
    holding.bandBytes = run->supply.bands.heldBytes;
    if (run->supply.started) {
        holding.mostTilesAhead = run->supply.queue.MostTilesAhead();
        holding.mostEncodedBytes = run->supply.queue.MostBytesHeld();
        holding.window = run->supply.queue.Window();
    }
    return holding;
}

void ClosePngTileRun(PngTileRun* run) {
    if (run == nullptr) return;
    run->closing = 1;
    if (run->verification.thread != nullptr) TakeVerdict(run);
    RemoveUnverifiedTiles(&run->early.files);
    std::free(run->early.heldTile.bytes);
    ClosePngTileSupply(&run->supply);
    if (run->file != nullptr) CloseFileHandle(run->file);
    if (run->fileLock != nullptr) DeleteLock(run->fileLock);
    delete run;
}

#include "formats/png/png_tiles.h"
#include "formats/png/png_run_probe.h"  // PngRunHeld is defined here, beside the run

#include <atomic>
#include <cstdlib>
#include <new>

#include "formats/png/png_tile_supply.h"
#include "formats/unverified_tiles.h"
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
    int64_t earlyTilesFromBytes = kEarlyTilesFromBytes;
    uint64_t earlyTilesHeldBytes = kUnverifiedTilesHeldBytes;
    int32_t band = -1;  // the band whose tiles the writer takes (row × slices + slice); -1 before the first
    int failure = 0;    // what ended the run (a TileResult below 0), or 0 while it goes on
};

namespace {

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

bool Verifying(void* run) {
    PngTileRun* self = static_cast<PngTileRun*>(run);
    return self->verification.ended == 0 && !Stopped(self);
}

// While a large source is verified, the tiles from `number` on are written under temporary
// names as they are encoded, so that the encoding threads go on instead of waiting for the
// verdict.
void WriteEarly(PngTileRun* run, int32_t number, const char* tilePath) {
    if (run->supply.bands.fileBytes < run->earlyTilesFromBytes || tilePath == nullptr) return;
    WriteTilesEarly(&run->early, &run->supply.queue, number, run->image->columns * run->image->rows, tilePath,
                    reinterpret_cast<uintptr_t>(run), run->earlyTilesHeldBytes,
                    EncoderAnswers{kPngTileEncoded, kPngTileOutOfMemory}, Verifying, run);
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
    run->earlyTilesFromBytes = start.earlyTilesFromBytes;
    run->earlyTilesHeldBytes = start.earlyTilesHeldBytes;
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
    int encoded = TakeEncodedTile(&run->early, &run->supply.queue, number, &tile);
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
    DropEarlyTiles(&run->early);
    ClosePngTileSupply(&run->supply);
    if (run->file != nullptr) CloseFileHandle(run->file);
    if (run->fileLock != nullptr) DeleteLock(run->fileLock);
    delete run;
}

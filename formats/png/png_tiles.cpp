#include "formats/png/png_tiles.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/png/png_encode_queue.h"
#include "formats/png/png_source.h"
#include "formats/png/png_tile_encoder.h"
#include "formats/png/png_verify.h"
#include "formats/tile_file.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "platform/pages.h"
#include "platform/threads.h"

namespace {

// A run of tile columns whose band fits the budget, served by a decoder of its own.
struct Slice {
    int32_t firstColumn = 0;
    int32_t endColumn = 0;     // one past the last
    int64_t firstByte = 0;     // the first byte of a source row that the slice needs
    int64_t bytes = 0;         // bytes of a source row that it keeps
    std::unique_ptr<PngDecoder> decoder;
};

}  // namespace

struct PngTileRun {
    const SourceImage* image = nullptr;
    const std::atomic<int32_t>* stop = nullptr;
    FileHandle file = nullptr;
    LockHandle fileLock = nullptr;  // every decoder's and the verification's reads of `file`
    int64_t fileBytes = 0;
    PngHeader header{};
    PngChunks chunks;
    bool failed = false;
    int failure = kTileSourceFailed;  // what ends the run once it has failed
    std::vector<Slice> slices;
    int32_t row = -1;          // the tile row prepared
    int32_t slice = -1;        // its slice whose band is decoded
    uint8_t* band = nullptr;   // pages: the slice's rows of the band, `bandStride` apart
    int64_t bandStride = 0;
    uint64_t bandBytes = 0;
    uint8_t* whole = nullptr;  // pages: an interlaced image, decoded whole
    std::vector<uint8_t> sourceRow;  // one whole decoded row, where a slice keeps part of it
    PngEncodeQueue queue;
    bool queueStarted = false;

    // The verification, on a thread of its own until `verdict` has been taken.
    ThreadHandle verifier = nullptr;
    std::atomic<int32_t> closing{0};  // set when the run ends before the verification
    int verdict = 0;                  // a PngVerdict once the verifier has ended
    bool verified = false;            // the verdict has been taken
};

namespace {

int32_t TileWidth(const SourceImage* image, int32_t column) {
    return column == image->columns - 1 ? image->lastTileWidth : image->tileWidth;
}

int32_t TileHeight(const SourceImage* image, int32_t row) {
    return row == image->rows - 1 ? image->lastTileHeight : image->tileHeight;
}

bool Stopped(const PngTileRun* run) {
    return run->closing != 0 || (run->stop != nullptr && *run->stop != 0);
}

bool StoppedFor(void* run) { return Stopped(static_cast<PngTileRun*>(run)); }

int Verify(void* argument) {
    PngTileRun* run = static_cast<PngTileRun*>(argument);
    run->verdict = VerifyPngSource(run->file, run->fileBytes, run->fileLock, run->header, StoppedFor, run);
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

// Ends the run with `failure`; the answer to give.
int Fail(PngTileRun* run, int failure) {
    if (failure == kTileMemoryFailed && !(run->failed && run->failure == kTileMemoryFailed))
        ShowMemoryShortage(run->image);
    run->failed = true;
    run->failure = failure;
    return failure;
}

// What a source that could not be read ends the run with: before the first tile, what its
// verification found.
int FailSource(PngTileRun* run) {
    if (run->verified && run->verdict == kPngVerified) return Fail(run, kTileSourceFailed);
    switch (TakeVerdict(run)) {
        case kPngFoundDamaged: return Fail(run, kTileSourceDamaged);
        case kPngVerifyNoMemory: return Fail(run, kTileMemoryFailed);
        case kPngVerifyStopped: return Fail(run, kTileNotWritten);
        default: return Fail(run, kTileSourceFailed);
    }
}

// Groups the columns into slices whose bands stay within the budget; one column at least each.
void PlanSlices(PngTileRun* run, uint64_t budget) {
    const SourceImage* image = run->image;
    const int64_t bits = run->header.bitsPerPixel;
    const int64_t bandRows = std::max(image->tileHeight, image->lastTileHeight);
    auto byteRange = [&](int32_t first, int32_t end, int64_t* from, int64_t* count) {
        int64_t left = int64_t(first) * image->tileWidth;
        int64_t right = int64_t(end - 1) * image->tileWidth + TileWidth(image, end - 1);
        *from = left * bits / 8;
        *count = (right * bits + 7) / 8 - *from;
    };
    int32_t first = 0;
    while (first < image->columns) {
        int32_t end = first + 1;
        int64_t from, count;
        while (end < image->columns) {
            byteRange(first, end + 1, &from, &count);
            if (uint64_t(count) * uint64_t(bandRows) > budget) break;
            ++end;
        }
        Slice slice;
        slice.firstColumn = first;
        slice.endColumn = end;
        byteRange(first, end, &slice.firstByte, &slice.bytes);
        run->slices.push_back(std::move(slice));
        first = end;
    }
}

// A decoder at the start of the source's rows, which must still be the loaded image;
// `headerMatches` tells whether it still was when the decoder fails after the header.
std::unique_ptr<PngDecoder> StartDecoder(PngTileRun* run, PngChunks* chunks, bool* headerMatches = nullptr) {
    std::unique_ptr<PngDecoder> decoder(new PngDecoder(run->file, run->fileBytes, run->fileLock));
    PngHeader header;
    if (decoder->Open(&header) != kPngReadable || header.width != run->image->width ||
        header.height != run->image->height || header.bitsPerPixel != run->image->bitsPerPixel)
        return nullptr;
    run->header = header;
    if (headerMatches != nullptr) *headerMatches = true;
    if (chunks != nullptr) decoder->ReadChunks(chunks);
    if (!decoder->BeginRows()) return nullptr;
    return decoder;
}

// Decodes the rows of tile row `row` that `slice` keeps into the band.
bool DecodeSliceBand(PngTileRun* run, int32_t sliceIndex, int32_t row) {
    Slice& slice = run->slices[sliceIndex];
    if (!slice.decoder) {
        slice.decoder = StartDecoder(run, nullptr);
        if (!slice.decoder) return false;
    }
    const int64_t rowBytes = run->header.rowBytes;
    const bool whole = run->slices.size() == 1;  // the band holds whole rows, decoded in place
    run->bandStride = whole ? rowBytes : slice.bytes;
    if (!whole) run->sourceRow.resize(size_t(rowBytes));
    const int32_t height = TileHeight(run->image, row);
    for (int32_t i = 0; i < height; ++i) {
        uint8_t* to = run->band + i * run->bandStride;
        if (whole) {
            if (!slice.decoder->NextRow(to, rowBytes)) return false;
        } else {
            if (!slice.decoder->NextRow(run->sourceRow.data(), rowBytes)) return false;
            std::memcpy(to, run->sourceRow.data() + slice.firstByte, size_t(slice.bytes));
        }
    }
    // After the last row the file is read to its end chunk: damage there ends the run too.
    if (row == run->image->rows - 1 && !slice.decoder->Finish()) return false;
    return true;
}

enum { kWholeDecoded = 1, kWholeFailed = 0, kWholeStopped = -1 };

// Decodes an interlaced image whole into `run->whole`, pass by pass, each row of a pass into
// its place; Stop is read between rows.
int DecodeWholeImage(PngTileRun* run) {
    PngDecoder& decoder = *run->slices[0].decoder;
    const int64_t rowBytes = run->header.rowBytes;
    for (;;) {
        if (Stopped(run)) return kWholeStopped;
        uint32_t imageRow = 0;
        if (!decoder.NextRowNumber(&imageRow) || imageRow >= uint32_t(run->header.height)) return kWholeFailed;
        int decoded = decoder.DecodeRow(run->whole + int64_t(imageRow) * rowBytes, rowBytes);
        if (decoded == PngDecoder::kRowFailed) return kWholeFailed;
        if (decoded == PngDecoder::kRowLast) break;
    }
    return decoder.Finish() ? kWholeDecoded : kWholeFailed;
}

// Encodes tile `column` of the prepared row and slice from the band (a PngEncodeQueue encoder).
int EncodeServedTile(void* context, int32_t column, EncodedTile* out) {
    const PngTileRun* run = static_cast<const PngTileRun*>(context);
    const SourceImage* image = run->image;
    const int32_t row = run->row;
    PngTilePixels pixels;
    pixels.width = TileWidth(image, column);
    pixels.height = TileHeight(image, row);
    pixels.left = int64_t(column) * image->tileWidth;
    if (run->whole != nullptr) {
        pixels.rows = run->whole + int64_t(row) * image->tileHeight * run->header.rowBytes;
        pixels.stride = run->header.rowBytes;
    } else {
        // Where the band holds a slice, its rows start at the slice's first byte.
        pixels.rows = run->band;
        pixels.stride = run->bandStride;
        pixels.firstByte = run->slices.size() == 1 ? 0 : run->slices[size_t(run->slice)].firstByte;
    }
    return EncodePngTile(run->header, run->chunks, pixels, out);
}

// Takes the pages of the band for the largest slice (or of the whole interlaced image) and
// starts the encoding threads, once per run.
int TakeBandAndThreads(PngTileRun* run) {
    uint64_t bytes = 0;
    if (run->header.interlaced) {
        bytes = DecodedImageBytes(run->header.height, run->header.rowBytes);
    } else {
        int64_t widest = 0;
        for (const Slice& slice : run->slices) widest = std::max(widest, slice.bytes);
        if (run->slices.size() == 1) widest = run->header.rowBytes;
        bytes = uint64_t(widest) * uint64_t(std::max(run->image->tileHeight, run->image->lastTileHeight));
    }
    uint8_t* pages = static_cast<uint8_t*>(AllocateZeroedPages(bytes));
    if (pages == nullptr) return Fail(run, kTileMemoryFailed);
    (run->header.interlaced ? run->whole : run->band) = pages;
    run->bandBytes = bytes;
    run->queueStarted = true;
    if (!run->queue.Start(ProcessorCount(), EncodeServedTile, run)) return Fail(run, kTileMemoryFailed);
    return kTileWritten;
}

// Decodes the band of slice `index` of tile row `row` and serves its tiles.
int ServeSlice(PngTileRun* run, int32_t index, int32_t row) {
    run->queue.Drain();
    run->row = row;
    run->slice = index;
    if (run->whole == nullptr) {
        bool decoded;
        try {
            decoded = DecodeSliceBand(run, index, row);
        } catch (const std::bad_alloc&) {
            return Fail(run, kTileMemoryFailed);
        }
        if (!decoded) return FailSource(run);
    }
    const Slice& slice = run->slices[size_t(index)];
    run->queue.Serve(slice.firstColumn, slice.endColumn);
    return kTileWritten;
}

void OpenRun(PngTileRun* run, const RunStart& start) {
    const SourceImage* image = start.image;
    run->file = OpenFileForReading(image->path);
    if (run->file == nullptr || !GetOpenFileSize(run->file, &run->fileBytes) || !image->planValid) {
        Fail(run, kTileSourceFailed);
        return;
    }
    run->fileLock = CreateLock();
    bool headerMatches = false;
    std::unique_ptr<PngDecoder> first = StartDecoder(run, &run->chunks, &headerMatches);
    if (!first) {
        if (!headerMatches) {
            Fail(run, kTileSourceFailed);
            return;
        }
        // Damage right behind the header: the verification, here and now, tells whether the
        // source is damaged.
        run->verdict = VerifyPngSource(run->file, run->fileBytes, run->fileLock, run->header, StoppedFor, run);
        run->verified = true;
        FailSource(run);
        return;
    }
    if (run->header.interlaced) {
        Slice whole;
        whole.endColumn = image->columns;
        whole.bytes = run->header.rowBytes;
        run->slices.push_back(std::move(whole));
    } else {
        PlanSlices(run, start.bandBudget);
    }
    run->slices[0].decoder = std::move(first);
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
    try {
        OpenRun(run, start);
    } catch (const std::bad_alloc&) {
        if (!run->failed || run->failure != kTileMemoryFailed) Fail(run, kTileMemoryFailed);
    }
    return run;
}

int PreparePngBand(PngTileRun* run, int32_t row) {
    if (run->failed) return run->failure;
    if (run->row == -1) {
        if (TakeBandAndThreads(run) != kTileWritten) return run->failure;
        if (run->whole != nullptr) {
            run->queue.Drain();
            int decoded = DecodeWholeImage(run);
            if (decoded == kWholeStopped) return Fail(run, kTileNotWritten);
            if (decoded == kWholeFailed) return FailSource(run);
        }
    }
    return ServeSlice(run, 0, row);
}

int CutPngTile(PngTileRun* run, int32_t column, int32_t row, const char* tilePath) {
    if (run->failed || row != run->row) return run->failure;
    while (column >= run->slices[size_t(run->slice)].endColumn) {
        // The next slice: its decoder walks down to this band.
        int served = ServeSlice(run, run->slice + 1, row);
        if (served != kTileWritten) return served;
    }
    EncodedTile tile;
    int encoded = run->queue.Take(column, &tile);
    // No tile is written before the whole source has been verified.
    if (!run->verified || run->verdict != kPngVerified) {
        switch (TakeVerdict(run)) {
            case kPngVerified: break;
            case kPngFoundDamaged: encoded = Fail(run, kTileSourceDamaged); break;
            case kPngVerifyNoMemory: encoded = Fail(run, kTileMemoryFailed); break;
            case kPngVerifyStopped: encoded = Fail(run, kTileNotWritten); break;
            default: encoded = Fail(run, kTileSourceFailed); break;
        }
        if (run->failed) {
            std::free(tile.bytes);
            return run->failure;
        }
    }
    if (encoded == kPngTileOutOfMemory) return Fail(run, kTileMemoryFailed);
    int written = encoded == kPngTileEncoded && tilePath != nullptr
                      ? WriteWholeFile(tilePath, static_cast<const uint8_t*>(tile.bytes), tile.count)
                      : 0;
    std::free(tile.bytes);
    return written ? kTileWritten : kTileNotWritten;
}

PngRunHolding PngRunHeld(const PngTileRun* run) {
    PngRunHolding holding;
    holding.bandBytes = run->bandBytes;
    if (run->queueStarted) {
        holding.mostTilesAhead = run->queue.MostTilesAhead();
        holding.mostEncodedBytes = run->queue.MostBytesHeld();
        holding.window = run->queue.Window();
    }
    return holding;
}

void ClosePngTileRun(PngTileRun* run) {
    if (run == nullptr) return;
    run->closing = 1;
    if (!run->verified) TakeVerdict(run);
    run->queue.Finish();
    for (Slice& slice : run->slices) slice.decoder.reset();
    ReleasePages(run->band);
    ReleasePages(run->whole);
    if (run->file != nullptr) CloseFileHandle(run->file);
    if (run->fileLock != nullptr) DeleteLock(run->fileLock);
    delete run;
}

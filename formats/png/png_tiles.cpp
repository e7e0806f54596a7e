#include "formats/png/png_tiles.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/band_columns.h"
#include "formats/tile_encode_queue.h"
#include "formats/png/png_source.h"
#include "formats/png/png_tile_encoder.h"
#include "formats/png/png_verify.h"
#include "formats/tile_file.h"
#include "image/split_plan.h"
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
    int32_t current = -1;      // the band whose tiles the writer takes, numbered as `served`
    // The band decoded and served last, numbered row × slices + slice. The first is decoded by
    // the writer; each later one by the encoding thread that read the band before last (a
    // TileEncodeQueue refill), while the others still encode its tiles; it may be one ahead of
    // the writer's. Changed by that thread, read by the writer after TileEncodeQueue::WaitServed.
    int32_t served = -1;
    int32_t slice = -1;        // the served band's slice
    // A band that could not be decoded: its number, and what it comes to once the writer reaches
    // it (kTileMemoryFailed, or kTileSourceFailed for a source that could not be read).
    int32_t failedBand = -1;
    int bandFailure = kTileSourceFailed;
    // The encoders copy their tile's pixels out of the band before encoding them, so that the
    // band can be decoded again under the tiles still being encoded; not where the copies would
    // take more than kCopiedTilesMostBytes together (tiles that large are encoded in place).
    bool copyTiles = false;
    uint8_t* band = nullptr;   // pages: the slice's rows of the band, `bandStride` apart
    int64_t bandStride = 0;
    uint64_t bandBytes = 0;
    uint8_t* interlacedImage = nullptr;  // pages: an interlaced image, decoded whole
    std::vector<uint8_t> sourceRow;  // one whole decoded row, where a slice keeps part of it
    TileEncodeQueue queue;
    bool queueStarted = false;

    // The verification, on a thread of its own until `verdict` has been taken.
    ThreadHandle verifier = nullptr;
    std::atomic<int32_t> closing{0};  // set when the run ends before the verification
    int verdict = 0;                  // a PngVerdict once the verifier has ended
    bool verified = false;            // the verdict has been taken
};

namespace {

// The most bytes that the encoding threads' copies of their tiles' pixels take together.
const uint64_t kCopiedTilesMostBytes = 8ull << 20;
// The most bytes that a window wider than twice the threads may hold, counted at a tile's pixels
// and carried chunks each (an encoded tile is hardly ever larger).
const uint64_t kWindowMostBytes = 16ull << 20;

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
    const int64_t bandRows = TallestTileHeight(image);
    auto byteRange = [&](int32_t first, int32_t end, int64_t* from, int64_t* count) {
        int64_t left = int64_t(first) * image->tileWidth;
        int64_t right = int64_t(end - 1) * image->tileWidth + TileWidthAt(image, end - 1);
        *from = left * bits / 8;
        *count = (right * bits + 7) / 8 - *from;
    };
    auto bandBytes = [&](int32_t from, int32_t to) {
        int64_t firstByte, count;
        byteRange(from, to, &firstByte, &count);
        return uint64_t(count) * uint64_t(bandRows);
    };
    int32_t first = 0;
    while (first < image->columns) {
        int32_t end = BandEndColumn(first, image->columns, budget, bandBytes);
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
    // The first decoder's header is the run's; a later slice's decoder, started on an encoding
    // thread while the verification reads the run's header, must find the same one.
    if (chunks != nullptr) {
        run->header = header;
        decoder->ReadChunks(chunks);
    } else if (header.bitDepth != run->header.bitDepth || header.colorType != run->header.colorType ||
               header.interlaced != run->header.interlaced || header.rowBytes != run->header.rowBytes) {
        return nullptr;
    }
    if (headerMatches != nullptr) *headerMatches = true;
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
    const bool fullRows = run->slices.size() == 1;  // the band holds whole rows, decoded in place
    run->bandStride = fullRows ? rowBytes : slice.bytes;
    if (!fullRows) run->sourceRow.resize(size_t(rowBytes));
    const int32_t height = TileHeightAt(run->image, row);
    for (int32_t i = 0; i < height; ++i) {
        uint8_t* to = run->band + i * run->bandStride;
        if (fullRows) {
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

// Decodes an interlaced image whole into `run->interlacedImage`, pass by pass, each row of a pass into
// its place; Stop is read between rows.
int DecodeWholeImage(PngTileRun* run) {
    PngDecoder& decoder = *run->slices[0].decoder;
    const int64_t rowBytes = run->header.rowBytes;
    for (;;) {
        if (Stopped(run)) return kWholeStopped;
        uint32_t imageRow = 0;
        if (!decoder.NextRowNumber(&imageRow) || imageRow >= uint32_t(run->header.height)) return kWholeFailed;
        int decoded = decoder.DecodeRow(run->interlacedImage + int64_t(imageRow) * rowBytes, rowBytes);
        if (decoded == PngDecoder::kRowFailed) return kWholeFailed;
        if (decoded == PngDecoder::kRowLast) break;
    }
    return decoder.Finish() ? kWholeDecoded : kWholeFailed;
}

// Copies the tile's rows out of the band into memory of its own: `pixels` then point there.
// False when that memory could not be had.
bool CopyTilePixels(PngTilePixels* pixels, int32_t bitsPerPixel, uint8_t** copy) {
    // From the byte of the tile's first pixel, its row bytes and the byte after them where the
    // band holds it (a row below 8 bits a pixel is repacked from two bytes at a time).
    const int64_t from = pixels->left * bitsPerPixel / 8 - pixels->firstByte;
    const int64_t bytes = std::min(TileRowBytes(pixels->width, bitsPerPixel) + 1, pixels->stride - from);
    *copy = static_cast<uint8_t*>(std::malloc(size_t(bytes * pixels->height)));
    if (*copy == nullptr) return false;
    for (int32_t i = 0; i < pixels->height; ++i)
        std::memcpy(*copy + i * bytes, pixels->rows + i * pixels->stride + from, size_t(bytes));
    pixels->rows = *copy;
    pixels->stride = bytes;
    pixels->firstByte = pixels->left * bitsPerPixel / 8;
    return true;
}

// Encodes tile `tile` (row × columns + column) of the served band (a TileEncodeQueue encoder).
int EncodeServedTile(void* context, TileEncodeQueue* queue, int32_t tile, EncodedTile* out) {
    const PngTileRun* run = static_cast<const PngTileRun*>(context);
    const SourceImage* image = run->image;
    const int32_t row = tile / image->columns, column = tile % image->columns;
    PngTilePixels pixels;
    pixels.width = TileWidthAt(image, column);
    pixels.height = TileHeightAt(image, row);
    pixels.left = int64_t(column) * image->tileWidth;
    if (run->interlacedImage != nullptr) {
        pixels.rows = run->interlacedImage + int64_t(row) * image->tileHeight * run->header.rowBytes;
        pixels.stride = run->header.rowBytes;
    } else {
        // Where the band holds a slice, its rows start at the slice's first byte.
        pixels.rows = run->band;
        pixels.stride = run->bandStride;
        pixels.firstByte = run->slices.size() == 1 ? 0 : run->slices[size_t(run->slice)].firstByte;
    }
    uint8_t* copy = nullptr;
    if (run->interlacedImage != nullptr) {
        queue->DoneReading(tile);  // the whole image never changes: the next row can be served
    } else if (run->copyTiles) {
        bool copied = CopyTilePixels(&pixels, run->header.bitsPerPixel, &copy);
        queue->DoneReading(tile);
        if (!copied) return kPngTileOutOfMemory;
    }
    int result = EncodePngTile(run->header, run->chunks, pixels, out);
    std::free(copy);
    return result;
}

int32_t BandCount(const PngTileRun* run) { return run->image->rows * int32_t(run->slices.size()); }

// Decodes band `number` (row × slices + slice) into the band, which nothing may read then: its
// tiles in `first` and `end`. False when it could not be decoded, with the band's number in
// `failedBand` and what that comes to in `bandFailure`.
bool DecodeBand(PngTileRun* run, int32_t number, int32_t* first, int32_t* end) {
    const int32_t slices = int32_t(run->slices.size());
    const int32_t row = number / slices, index = number % slices;
    run->slice = index;
    if (run->interlacedImage == nullptr) {
        bool decoded;
        try {
            decoded = DecodeSliceBand(run, index, row);
            run->bandFailure = kTileSourceFailed;
        } catch (const std::bad_alloc&) {
            decoded = false;
            run->bandFailure = kTileMemoryFailed;
        }
        if (!decoded) {
            run->failedBand = number;
            return false;
        }
    }
    const Slice& slice = run->slices[size_t(index)];
    *first = row * run->image->columns + slice.firstColumn;
    *end = row * run->image->columns + slice.endColumn;
    run->served = number;
    return true;
}

// The queue's refill: the band after the served one, while there is one.
bool RefillBand(void* context, int32_t* first, int32_t* end) {
    PngTileRun* run = static_cast<PngTileRun*>(context);
    if (run->failedBand >= 0 || run->served + 1 >= BandCount(run)) return false;
    return DecodeBand(run, run->served + 1, first, end);
}

// What a band that could not be decoded ends the run with, once the writer has reached it.
int FailBand(PngTileRun* run) {
    return run->bandFailure == kTileMemoryFailed ? Fail(run, kTileMemoryFailed) : FailSource(run);
}

// Band `number` is the writer's next: the first is decoded here, a later one waited for (tiles of
// the bands before it not taken are dropped).
int BringBand(PngTileRun* run, int32_t number) {
    const int32_t slices = int32_t(run->slices.size());
    const int32_t firstTile =
        number / slices * run->image->columns + run->slices[size_t(number % slices)].firstColumn;
    if (number == 0) {
        int32_t first = 0, end = 0;
        if (!DecodeBand(run, 0, &first, &end)) return FailBand(run);
        run->queue.Serve(first, end);
        return kTileWritten;
    }
    if (!run->queue.WaitServed(firstTile)) return run->failedBand >= 0 ? FailBand(run) : Fail(run, kTileSourceFailed);
    return kTileWritten;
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
        bytes = uint64_t(widest) * uint64_t(TallestTileHeight(run->image));
    }
    uint8_t* pages = static_cast<uint8_t*>(AllocateZeroedPages(bytes));
    if (pages == nullptr) return Fail(run, kTileMemoryFailed);
    (run->header.interlaced ? run->interlacedImage : run->band) = pages;
    run->bandBytes = bytes;
    const int threads = ProcessorCount();
    int32_t window = 2 * threads;
    if (!run->header.interlaced) {
        const uint64_t tileBytes =
            uint64_t(TileRowBytes(run->image->tileWidth, run->header.bitsPerPixel) + 1) *
            uint64_t(TallestTileHeight(run->image));
        run->copyTiles = uint64_t(threads) * tileBytes <= kCopiedTilesMostBytes;
        // With twice the threads fewer than a band's tiles, a band's last tiles could not be
        // handed out (and the next band decoded) before the writer took its first ones, which
        // waits for their encoding: every band would wait for an encode. Where a band's tiles and
        // as many again as there are threads (those of the band before still being encoded) fit
        // kWindowMostBytes, at a tile's pixels and its carried chunks each, the window takes them.
        if (run->copyTiles) {
            int32_t widest = 0;
            for (const Slice& slice : run->slices) widest = std::max(widest, slice.endColumn - slice.firstColumn);
            const uint64_t heldBytes = tileBytes + CarriedChunkBytes(run->chunks) + 4096;
            const int32_t wanted = widest + threads;
            if (wanted > window && uint64_t(wanted) * heldBytes <= kWindowMostBytes) window = wanted;
        }
    }
    run->queueStarted = true;
    if (!run->queue.Start(threads, window, EncodeServedTile, RefillBand, run)) return Fail(run, kTileMemoryFailed);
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
        Slice everyColumn;
        everyColumn.endColumn = image->columns;
        everyColumn.bytes = run->header.rowBytes;
        run->slices.push_back(std::move(everyColumn));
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
        if (run->interlacedImage != nullptr) {
            run->queue.Drain();
            int decoded = DecodeWholeImage(run);
            if (decoded == kWholeStopped) return Fail(run, kTileNotWritten);
            if (decoded == kWholeFailed) return FailSource(run);
        }
    }
    run->row = row;
    run->current = row * int32_t(run->slices.size());
    return BringBand(run, run->current);
}

int CutPngTile(PngTileRun* run, int32_t column, int32_t row, const char* tilePath) {
    if (run->failed || row != run->row) return run->failure;
    const size_t slices = run->slices.size();
    while (column >= run->slices[size_t(run->current) % slices].endColumn) {
        // The next slice: its decoder walks down to this band.
        int brought = BringBand(run, ++run->current);
        if (brought != kTileWritten) return brought;
    }
    EncodedTile tile;
    int encoded = run->queue.Take(row * run->image->columns + column, &tile);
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
    ReleasePages(run->interlacedImage);
    if (run->file != nullptr) CloseFileHandle(run->file);
    if (run->fileLock != nullptr) DeleteLock(run->fileLock);
    delete run;
}

#include "formats/png/png_reader.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <spng.h>

#include "formats/band_columns.h"
#include "formats/png/png_verify.h"
#include "formats/source_record.h"
#include "formats/unverified_tiles.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "platform/files.h"
#include "platform/lock.h"
#include "platform/pages.h"
#include "platform/threads.h"

namespace {

// A run of tile columns whose band fits the budget, with the decoder that walks down the file
// for it.
struct ReaderSlice : ColumnSlice {  // its bytes are of a decoded row
    std::unique_ptr<PngDecoder> decoder;
    int32_t nextRow = 0;  // the image row its decoder gives next
};

}  // namespace

struct PngReader {
    const SourceImage* image = nullptr;
    const std::atomic<int32_t>* stop = nullptr;
    std::atomic<int32_t> closing{0};  // the reader is being closed: the verification ends
    FileHandle file = nullptr;
    LockHandle fileLock = nullptr;  // shared by the decoders and the verification
    int64_t fileBytes = 0;
    int64_t earlyTilesFromBytes = kEarlyTilesFromBytes;  // verified beside its bands from this size on
    PngHeader header{};
    PngChunks chunks;
    PixelLayout layout = kPixelsRgb8;
    int64_t rowBytes = 0;  // a decoded row in `layout`
    std::vector<ReaderSlice> slices;

    // The band of the widest slice's rows, or the whole interlaced image.
    uint8_t* band = nullptr;
    uint8_t* wholeImage = nullptr;
    std::vector<uint8_t> row;  // one whole decoded row, where a slice keeps part of it or skips it

    // A large source is verified beside its bands, its tiles waiting for the verdict under
    // temporary names: the chunk walk on a thread of its own, and the bands' own decode of every
    // row standing for the verification's decode. A small or interlaced one is verified whole
    // before its first band.
    bool verifyBeside = false;  // large and not interlaced: to be verified beside its bands
    bool besideBands = false;   // and so being verified (the walk's thread started)
    ThreadHandle walk = nullptr;
    std::atomic<int32_t> walkEnded{0};  // set by its thread after `walked`
    int walked = 0;                     // the walk's PngVerdict once it has ended
    bool walkJoined = false;
    // What the bands' decode found: 0 while rows remain; kPngVerified once a decoder has decoded
    // every row and read on to the end chunk; kPngFoundDamaged once a band could not be decoded.
    std::atomic<int32_t> rowsDecoded{0};
    // The PngVerdict on the whole source once known, 0 before. The run asks for it on its thread
    // while the bands are read on another, which asks for it when a band fails: `verdictLock`
    // guards it and the walk's join.
    int verdict = 0;
    LockHandle verdictLock = nullptr;

    bool started = false;  // the pages taken (and a small source verified)
    int failure = 0;       // once set, what every band answers
};

namespace {

// How libspng decodes a PNG into its layout: its 8-bit formats widen samples below 8 bits and
// expand palettes (with their alpha when asked); SPNG_FMT_PNG keeps 16-bit grey and RGB as they
// are, in the machine's byte order.
void DecodingOf(PixelLayout layout, int* format, int* flags) {
    *flags = 0;
    switch (layout) {
        case kPixelsGrey8: *format = SPNG_FMT_G8; break;
        case kPixelsRgb8: *format = SPNG_FMT_RGB8; break;
        case kPixelsRgba8:
            *format = SPNG_FMT_RGBA8;
            *flags = SPNG_DECODE_TRNS;
            break;
        case kPixelsRgba16:
            *format = SPNG_FMT_RGBA16;
            *flags = SPNG_DECODE_TRNS;
            break;
        default: *format = SPNG_FMT_PNG; break;  // 16-bit grey and RGB without transparency
    }
}

bool SameImage(const PngHeader& a, const PngHeader& b) {
    return a.width == b.width && a.height == b.height && a.bitDepth == b.bitDepth && a.colorType == b.colorType &&
           a.interlaced == b.interlaced && a.transparent == b.transparent;
}

// A decoder at the top of the image's rows, decoding into the reader's layout: null when the
// file no longer holds the image the reader opened, or turns out damaged right away.
std::unique_ptr<PngDecoder> StartDecoder(const PngReader& reader) {
    std::unique_ptr<PngDecoder> decoder(new PngDecoder(reader.file, reader.fileBytes, reader.fileLock));
    PngHeader header;
    int format = 0, flags = 0;
    DecodingOf(reader.layout, &format, &flags);
    if (decoder->Open(&header) != kPngReadable || !SameImage(header, reader.header) ||
        (reader.verifyBeside && !decoder->TrustChecksums()) || !decoder->BeginRowsAs(format, flags))
        return nullptr;
    return decoder;
}

// Groups the columns into slices whose bands keep to `budget`.
void PlanSlices(PngReader* reader, uint64_t budget) {
    for (const ColumnSlice& columns : SliceColumns(reader->image, 8 * BytesPerPixel(reader->layout), budget)) {
        ReaderSlice slice;
        static_cast<ColumnSlice&>(slice) = columns;
        reader->slices.push_back(std::move(slice));
    }
}

bool StoppedFor(void* context) {
    const PngReader* reader = static_cast<const PngReader*>(context);
    return reader->closing != 0 || (reader->stop != nullptr && *reader->stop != 0);
}

int Fail(PngReader* reader, int failure) {
    reader->failure = failure;
    return failure;
}

// What a verdict other than kPngVerified ends the reading with.
int FailureOf(int verdict) {
    switch (verdict) {
        case kPngFoundDamaged: return kTileSourceDamaged;
        case kPngVerifyNoMemory: return kTileMemoryFailed;
        case kPngVerifyStopped: return kTileStopped;
        default: return kTileSourceFailed;
    }
}

// An interlaced image, decoded whole pass by pass into its page.
int DecodeWholeImage(PngReader* reader) {
    PngDecoder& decoder = *reader->slices[0].decoder;
    for (int32_t count = 0;; ++count) {
        if ((count & 63) == 0 && StoppedFor(reader)) return kTileStopped;
        uint32_t imageRow = 0;
        int pass = 0;
        const int next = decoder.NextPassRow(&imageRow, &pass, reader->wholeImage, reader->rowBytes);
        if (next == PngDecoder::kRowLast) return kTileWritten;
        if (next != PngDecoder::kRowMore || imageRow >= uint32_t(reader->header.height)) return kTileSourceFailed;
        int decoded = decoder.DecodeRow(reader->wholeImage + int64_t(imageRow) * reader->rowBytes, reader->rowBytes);
        if (decoded == PngDecoder::kRowFailed) return kTileSourceFailed;
        if (decoded == PngDecoder::kRowLast) return kTileWritten;
    }
}

int WalkOnThread(void* context) {
    PngReader* reader = static_cast<PngReader*>(context);
    reader->walked = VerifyPngChunks(reader->file, reader->fileBytes, reader->fileLock, StoppedFor, reader);
    reader->walkEnded = 1;
    return 1;
}

// The verdict on a source verified beside its bands (a PngVerdict), or 0 while it is not known
// and `wait` is false. Waiting, where the bands have not come to the end, the rows are decoded
// here instead: the run has stopped taking tiles then, and the bands would not come.
int VerdictBeside(PngReader* reader, bool wait) {
    if (!wait && reader->walkEnded == 0) return 0;
    EnterLock(reader->verdictLock);
    if (reader->verdict == 0) {
        if (!reader->walkJoined) {
            JoinThread(reader->walk);
            reader->walk = nullptr;
            reader->walkJoined = true;
        }
        const int rows = reader->rowsDecoded;
        if (reader->walked != kPngVerified)
            reader->verdict = reader->walked;
        else if (rows != 0)
            reader->verdict = rows;
        else if (wait)
            reader->verdict =
                VerifyPngRows(reader->file, reader->fileBytes, reader->fileLock, reader->header, StoppedFor, reader);
    }
    const int verdict = reader->verdict;
    LeaveLock(reader->verdictLock);
    return verdict;
}

// Starts verifying the whole source: the chunk walk beside the bands for a large source that is
// not interlaced, everything here and now otherwise. kTileWritten, or the failure found here.
int StartVerification(PngReader* reader) {
    if (reader->verifyBeside) {
        reader->walk = StartThread(WalkOnThread, reader);
        reader->besideBands = reader->walk != nullptr;
        if (reader->besideBands) return kTileWritten;
    }
    reader->verdict = VerifyPngSource(reader->file, reader->fileBytes, reader->fileLock, reader->header, StoppedFor, reader);
    return reader->verdict == kPngVerified ? kTileWritten : FailureOf(reader->verdict);
}

// At the first band: the verification started (or done, for a small source), then the pages of
// the bands (or the whole interlaced image, decoded here). kTileWritten or the failure.
int Start(PngReader* reader) {
    int verifying = StartVerification(reader);
    if (verifying != kTileWritten) return verifying;
    if (reader->header.interlaced) {
        if (!reader->slices[0].decoder) return kTileSourceFailed;
        const uint64_t bytes = uint64_t(reader->rowBytes) * uint64_t(reader->header.height);
        if (bytes > kInterlacedMostBytes) return kTileMemoryFailed;
        reader->wholeImage = static_cast<uint8_t*>(AllocateZeroedPages(bytes));
        if (reader->wholeImage == nullptr) return kTileMemoryFailed;
        return DecodeWholeImage(reader);
    }
    int64_t widest = 0;
    for (const ReaderSlice& slice : reader->slices) widest = slice.bytes > widest ? slice.bytes : widest;
    reader->band = static_cast<uint8_t*>(AllocateZeroedPages(uint64_t(widest) * TallestTileHeight(reader->image)));
    if (reader->band == nullptr) return kTileMemoryFailed;
    reader->row.resize(size_t(reader->rowBytes));  // rows a slice skips, or keeps part of
    return kTileWritten;
}

// Decodes rows [top, top + height) of `slice` into the band, `slice.bytes` a row.
int DecodeSliceRows(PngReader* reader, ReaderSlice* slice, int64_t top, int32_t height) {
    if (!slice->decoder) {
        slice->decoder = StartDecoder(*reader);
        if (!slice->decoder) return kTileSourceFailed;
    }
    if (slice->nextRow > top) return kTileSourceFailed;  // bands come down the file
    const bool fullRows = slice->bytes == reader->rowBytes;
    while (slice->nextRow < top + height) {
        if ((slice->nextRow & 63) == 0 && StoppedFor(reader)) return kTileStopped;
        const int64_t i = slice->nextRow - top;
        uint8_t* to = i >= 0 && fullRows ? reader->band + i * slice->bytes : reader->row.data();
        if (!slice->decoder->NextRow(to, reader->rowBytes)) return kTileSourceFailed;
        if (i >= 0 && !fullRows) std::memcpy(reader->band + i * slice->bytes, to + slice->firstByte, size_t(slice->bytes));
        ++slice->nextRow;
    }
    // Verified beside, the first decoder to give the last row reads on to the end chunk: every
    // row and chunk decoded, as the verification's own decode would.
    if (reader->besideBands && slice->nextRow == reader->header.height && reader->rowsDecoded == 0) {
        if (!slice->decoder->Finish()) return kTileSourceFailed;
        reader->rowsDecoded = kPngVerified;
    }
    return kTileWritten;
}

int ServeBand(PngReader* reader, int32_t row, int32_t firstColumn, PixelBand* band) {
    if (StoppedFor(reader)) return kTileStopped;
    ReaderSlice* slice = nullptr;
    for (ReaderSlice& each : reader->slices)
        if (each.firstColumn == firstColumn) slice = &each;
    const SourceImage* image = reader->image;
    if (slice == nullptr || row < 0 || row >= image->rows) return kTileSourceFailed;
    if (!reader->started) {
        int started = Start(reader);
        if (started != kTileWritten) return started;
        reader->started = true;
    }
    const int64_t top = TileTopAt(image, row);
    const int32_t height = TileHeightAt(image, row);
    PixelBand served;
    served.layout = reader->layout;
    served.left = int32_t(TileLeftAt(image, slice->firstColumn));
    served.top = int32_t(top);
    served.width = int32_t(TileLeftAt(image, slice->endColumn - 1) + TileWidthAt(image, slice->endColumn - 1) - served.left);
    served.height = height;
    if (reader->wholeImage != nullptr) {
        served.stride = reader->rowBytes;
        served.pixels = reader->wholeImage + top * reader->rowBytes + slice->firstByte;
    } else {
        int decoded = DecodeSliceRows(reader, slice, top, height);
        if (decoded != kTileWritten) return decoded;
        served.stride = slice->bytes;
        served.pixels = reader->band;
    }
    *band = served;
    return kTileWritten;
}

void OpenReader(PngReader* reader, uint64_t budget) {
    const SourceImage* image = reader->image;
    reader->file = OpenFileForReading(image->path);
    if (reader->file == nullptr || !FileMatchesRecord(reader->file, image) ||
        !GetOpenFileSize(reader->file, &reader->fileBytes) || !image->planValid) {
        Fail(reader, kTileSourceFailed);
        return;
    }
    reader->fileLock = CreateLock();
    reader->verdictLock = CreateLock();
    std::unique_ptr<PngDecoder> first(new PngDecoder(reader->file, reader->fileBytes, reader->fileLock));
    // The source must still be the loaded image.
    if (first->Open(&reader->header) != kPngReadable || reader->header.width != image->width ||
        reader->header.height != image->height || reader->header.bitsPerPixel != image->bitsPerPixel ||
        PngLayoutOf(reader->header) != image->layout) {
        Fail(reader, kTileSourceFailed);
        return;
    }
    first->ReadChunks(&reader->chunks);
    // The walk beside the bands checks every CRC and the Adler-32: the bands' decoders trust
    // them, which spares a pass of each over the whole file.
    reader->verifyBeside = reader->fileBytes >= reader->earlyTilesFromBytes && !reader->header.interlaced;
    reader->layout = image->layout;
    reader->rowBytes = int64_t(reader->header.width) * BytesPerPixel(reader->layout);
    // An interlaced image is decoded whole into memory, its slices all served from there.
    PlanSlices(reader, budget);
    int format = 0, flags = 0;
    DecodingOf(reader->layout, &format, &flags);
    // A failure right behind the header is told at the first band, once the verification has
    // said what it is.
    if ((!reader->verifyBeside || first->TrustChecksums()) && first->BeginRowsAs(format, flags))
        reader->slices[0].decoder = std::move(first);
}

}  // namespace

PixelLayout PngLayoutOf(const PngHeader& header) {
    const bool wide = header.bitDepth == 16;
    const bool alpha = header.colorType == 4 || header.colorType == 6 || header.transparent;
    if (alpha) return wide ? kPixelsRgba16 : kPixelsRgba8;
    if (header.colorType == 0) return wide ? kPixelsGrey16 : kPixelsGrey8;
    return wide ? kPixelsRgb16 : kPixelsRgb8;  // RGB, and palettes of 8-bit entries
}

PngReader* OpenPngReader(const RunStart& start, const uint8_t** profile, size_t* profileBytes) {
    PngReader* reader = new PngReader;
    reader->image = start.image;
    reader->stop = start.stop;
    reader->earlyTilesFromBytes = start.earlyTilesFromBytes;
    try {
        OpenReader(reader, start.bandBudget);
    } catch (const std::bad_alloc&) {
        Fail(reader, kTileMemoryFailed);
    }
    const bool hasProfile = reader->failure == 0 && reader->chunks.hasIccp && !reader->chunks.iccpProfile.empty();
    *profile = hasProfile ? reinterpret_cast<const uint8_t*>(reader->chunks.iccpProfile.data()) : nullptr;
    *profileBytes = hasProfile ? reader->chunks.iccpProfile.size() : 0;
    return reader;
}

int ReadPngBand(PngReader* reader, int32_t row, int32_t firstColumn, PixelBand* band) {
    if (reader->failure != 0) return reader->failure;
    int served;
    try {
        served = ServeBand(reader, row, firstColumn, band);
    } catch (const std::bad_alloc&) {
        served = kTileMemoryFailed;
    }
    // Verified beside, a band that cannot be decoded is damage (unless the walk found another
    // failure first), told as such while no tile has taken its own name.
    if (served == kTileSourceFailed && reader->besideBands) {
        int32_t none = 0;
        reader->rowsDecoded.compare_exchange_strong(none, int32_t(kPngFoundDamaged));
        const int verdict = VerdictBeside(reader, true);
        if (verdict != kPngVerified) served = FailureOf(verdict);
    } else if (served == kTileSourceDamaged && reader->started) {
        served = kTileSourceFailed;  // verified before the first band: after it the source simply fails
    }
    return served == kTileWritten ? served : Fail(reader, served);
}

int PngReaderVerdict(PngReader* reader, bool wait) {
    // Verified before the first band (or asked before it), or beside the bands.
    const int verdict = reader->besideBands ? VerdictBeside(reader, wait) : reader->verdict;
    if (verdict == 0) return reader->besideBands ? 0 : kTileSourceFailed;
    return verdict == kPngVerified ? kTileWritten : FailureOf(verdict);
}

void ClosePngReader(PngReader* reader) {
    if (reader == nullptr) return;
    reader->closing = 1;
    if (reader->besideBands && !reader->walkJoined) JoinThread(reader->walk);
    for (ReaderSlice& slice : reader->slices) slice.decoder.reset();
    ReleasePages(reader->band);
    ReleasePages(reader->wholeImage);
    if (reader->file != nullptr) CloseFileHandle(reader->file);
    if (reader->fileLock != nullptr) DeleteLock(reader->fileLock);
    if (reader->verdictLock != nullptr) DeleteLock(reader->verdictLock);
    delete reader;
}

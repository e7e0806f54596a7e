/*
 * Decodes a PNG into bands of tile rows on one thread while other threads encode the tiles in
 * them. PlanPngBands must come first, since TakePngBandPages sizes the buffers from its slices;
 * StartPngBandDecoder then runs DecodeBands. For each tile an encoder calls PngTilePixelsOf and
 * later DonePngTileReading, whose countdown in `unread` lets DecodeBands fill that buffer again.
 * An interlaced image bypasses the thread: DecodeWholePngImage fills `wholeImage`, from which the
 * tiles are read directly.
 */
#include "formats/png/png_bands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "formats/band_columns.h"
#include "image/split_plan.h"
#include "platform/pages.h"
#include "platform/threads.h"

namespace {

// A decoder at the start of the source's rows for a slice after the first: the file must still
// hold the image whose header the run read.
std::unique_ptr<PngDecoder> StartSliceDecoder(const PngBands& bands) {
    std::unique_ptr<PngDecoder> decoder(new PngDecoder(bands.file, bands.fileBytes, bands.fileLock));
    PngHeader header;
    // The file is opened afresh here, so its header is compared field by field: the band sizes and
    // offsets were computed from the first one, and different rows would not fit them.
    if (decoder->Open(&header) != kPngReadable || header.width != bands.header.width ||
        header.height != bands.header.height || header.bitDepth != bands.header.bitDepth ||
        header.colorType != bands.header.colorType || header.interlaced != bands.header.interlaced ||
        header.rowBytes != bands.header.rowBytes || !decoder->BeginRows())
        return nullptr;
    return decoder;
}

// The bytes a row of the band keeps: the slice's, or the whole row where there is one slice
// (decoded in place).
int64_t BandStride(const PngBands& bands, const PngSlice& slice) {
    return bands.slices.size() == 1 ? bands.header.rowBytes : slice.bytes;
}

// Decodes the rows of tile row `row` that slice `index` keeps into `band`.
bool DecodeSliceBand(PngBands* bands, int32_t index, int32_t row, uint8_t* band) {
    PngSlice& slice = bands->slices[size_t(index)];
    // Decoders for later slices are opened at their first band; each then stays at its place in
    // the file, so successive calls for a slice must ask for successive tile rows.
    if (!slice.decoder) {
        slice.decoder = StartSliceDecoder(*bands);
        if (!slice.decoder) return false;
    }
    const int64_t rowBytes = bands->header.rowBytes;
    const int64_t stride = BandStride(*bands, slice);
    const bool fullRows = bands->slices.size() == 1;
    // A PNG row can only be decoded whole, so a slice needs this scratch row to cut its bytes
    // from. It may throw bad_alloc, which DecodeBands catches.
    if (!fullRows) bands->sourceRow.resize(size_t(rowBytes));
    const int32_t height = TileHeightAt(bands->image, row);
    for (int32_t i = 0; i < height; ++i) {
        uint8_t* to = band + i * stride;
        if (fullRows) {
            if (!slice.decoder->NextRow(to, rowBytes)) return false;
        } else {
            if (!slice.decoder->NextRow(bands->sourceRow.data(), rowBytes)) return false;
            std::memcpy(to, bands->sourceRow.data() + slice.firstByte, size_t(slice.bytes));
        }
    }
    // After the last row the file is read to its end chunk: damage there ends the run too.
    if (row == bands->image->rows - 1 && !slice.decoder->Finish()) return false;
    return true;
}

// The thread's body. Band numbers run through the slices of one tile row before the next row: with
// 10 columns in slices [0, 6) and [6, 10), band 5 is row 2, slice 1, and serves tiles 26 to 29.
// With two buffers it goes into buffer 1.
int DecodeBands(void* argument) {
    PngBands* bands = static_cast<PngBands*>(argument);
    const int32_t slices = int32_t(bands->slices.size());
    const int32_t columns = bands->image->columns;
    const int32_t count = bands->image->rows * slices;
    for (int32_t number = 0; number < count; ++number) {
        // The buffer is free once every tile of the band it held has been read.
        const int buffer = number % bands->bufferCount;
        EnterLock(bands->lock);
        while (!bands->quit && bands->unread[buffer] != 0) WaitCondition(bands->changed, bands->lock);
        const bool quit = bands->quit;
        LeaveLock(bands->lock);
        // `quit` is looked at only between bands, so a band already begun is still decoded and
        // served before the thread ends.
        if (quit) break;
        const int32_t row = number / slices, index = number % slices;
        bool decoded;
        int failure = kTileSourceFailed;
        // Allocation failures are caught here so that they become a result and no such exception
        // leaves the thread.
        try {
            decoded = DecodeSliceBand(bands, index, row, bands->buffers[buffer]);
        } catch (const std::bad_alloc&) {
            decoded = false;
            failure = kTileMemoryFailed;
        }
        if (!decoded) {
            // Set before EndServing below, so that whoever sees the serving end can read both
            // fields. Bands served earlier remain good.
            bands->failedBand = number;
            bands->failure = failure;
            break;
        }
        const PngSlice& slice = bands->slices[size_t(index)];
        const int32_t first = row * columns + slice.firstColumn, end = row * columns + slice.endColumn;
        EnterLock(bands->lock);
        // The count must stand before the tiles are served: an encoder could otherwise finish one
        // and count down from the old value.
        bands->unread[buffer] = end - first;
        LeaveLock(bands->lock);
        bands->queue->Serve(first, end);
    }
    // Reached on every way out of the loop, whether finished, quit or failed, so that the queue
    // learns that no more tiles will come.
    bands->queue->EndServing();
    return 1;
}

// Copies the tile's rows out of the band into memory of its own: `pixels` then point there.
// False when that memory could not be had.
bool CopyTilePixels(PngTilePixels* pixels, int32_t bitsPerPixel, uint8_t** copy) {
    // From the byte of the tile's first pixel, its row bytes and the byte after them where the
    // band holds it (a row below 8 bits a pixel is repacked from two bytes at a time).
    const int64_t from = pixels->left * bitsPerPixel / 8 - pixels->firstByte;
    // At 4 bits a pixel, a tile starting at pixel 3 begins in the middle of byte 1, so its pixels
    // can reach one byte beyond their packed length. The limit keeps the copy within the band's
    // row where the tile lies at its right edge.
    const int64_t bytes = std::min(TileRowBytes(pixels->width, bitsPerPixel) + 1, pixels->stride - from);
    *copy = static_cast<uint8_t*>(std::malloc(size_t(bytes * pixels->height)));
    if (*copy == nullptr) return false;
    for (int32_t i = 0; i < pixels->height; ++i)
        std::memcpy(*copy + i * bytes, pixels->rows + i * pixels->stride + from, size_t(bytes));
    // Changed only after the copying, since the addresses above rely on the band's own start,
    // stride and first byte.
    pixels->rows = *copy;
    pixels->stride = bytes;
    pixels->firstByte = pixels->left * bitsPerPixel / 8;
    return true;
}

// The buffer that holds the band of tile `tile`.
int BufferOf(const PngBands& bands, int32_t tile) {
    const int32_t slices = int32_t(bands.slices.size());
    const int32_t row = tile / bands.image->columns, column = tile % bands.image->columns;
    // Must agree with the numbering in DecodeBands, or a tile would be read from, and counted off,
    // the wrong buffer. In the example there, tile 27 is row 2, column 7, slice 1: (2 × 2 + 1) % 2
    // = 1.
    return (row * slices + bands.sliceOfColumn[size_t(column)]) % bands.bufferCount;
}

}  // namespace

void PlanPngBands(PngBands* bands, uint64_t budget, std::unique_ptr<PngDecoder> first) {
    const SourceImage* image = bands->image;
    bands->slices.clear();
    // Interlaced rows arrive in passes over the whole picture, so the columns cannot be walked
    // down slice by slice.
    if (bands->header.interlaced) {
        PngSlice everyColumn;
        everyColumn.endColumn = image->columns;
        everyColumn.bytes = bands->header.rowBytes;
        bands->slices.push_back(std::move(everyColumn));
    } else {
        for (const ColumnSlice& columns : SliceColumns(image, bands->header.bitsPerPixel, budget)) {
            PngSlice slice;
            // Assigns only the column part; the slice's decoder stays null until DecodeSliceBand
            // needs it.
            static_cast<ColumnSlice&>(slice) = columns;
            bands->slices.push_back(std::move(slice));
        }
    }
    bands->sliceOfColumn.assign(size_t(image->columns), 0);
    for (size_t i = 0; i < bands->slices.size(); ++i)
        for (int32_t column = bands->slices[i].firstColumn; column < bands->slices[i].endColumn; ++column)
            bands->sliceOfColumn[size_t(column)] = int32_t(i);
    bands->slices[0].decoder = std::move(first);
}

int32_t WidestPngSlice(const PngBands& bands) {
    int32_t widest = 0;
    for (const PngSlice& slice : bands.slices) widest = std::max(widest, slice.endColumn - slice.firstColumn);
    return widest;
}

// When a buffer cannot be had, those already taken stay in `bands` for ClosePngBands to release.
bool TakePngBandPages(PngBands* bands, uint64_t budget) {
    if (bands->header.interlaced) {
        bands->heldBytes = DecodedImageBytes(bands->header.height, bands->header.rowBytes);
        bands->wholeImage = static_cast<uint8_t*>(AllocateZeroedPages(bands->heldBytes));
        return bands->wholeImage != nullptr;
    }
    int64_t widest = 0;
    for (const PngSlice& slice : bands->slices) widest = std::max(widest, BandStride(*bands, slice));
    const uint64_t bytes = uint64_t(widest) * uint64_t(TallestTileHeight(bands->image));
    // Bands of 40 MB get two buffers under a budget of 100 MB, but one under 64 MB. A single band
    // is taken even if it exceeds the budget by itself.
    bands->bufferCount = 2 * bytes <= budget ? 2 : 1;
    for (int i = 0; i < bands->bufferCount; ++i) {
        bands->buffers[i] = static_cast<uint8_t*>(AllocateZeroedPages(bytes));
        if (bands->buffers[i] == nullptr) return false;
        bands->heldBytes += bytes;
    }
    return true;
}

// Uses the first slice's decoder. Several passes can return to the same image row, each adding its
// pixels to what earlier passes left there, so the rows must stay in place until the last pass.
int DecodeWholePngImage(PngBands* bands, const std::atomic<int32_t>* closing, const std::atomic<int32_t>* stop) {
    PngDecoder& decoder = *bands->slices[0].decoder;
    const int64_t rowBytes = bands->header.rowBytes;
    for (;;) {
        if (*closing != 0 || (stop != nullptr && *stop != 0)) return kTileStopped;
        uint32_t imageRow = 0;
        int pass = 0;
        const int next = decoder.NextPassRow(&imageRow, &pass, bands->wholeImage, rowBytes);
        if (next == PngDecoder::kRowLast) break;
        // The row number is checked before it is used as an offset, so nothing is written below
        // the image's last row.
        if (next != PngDecoder::kRowMore || imageRow >= uint32_t(bands->header.height)) return kTileSourceFailed;
        int decoded = decoder.DecodeRow(bands->wholeImage + int64_t(imageRow) * rowBytes, rowBytes);
        if (decoded == PngDecoder::kRowFailed) return kTileSourceFailed;
        if (decoded == PngDecoder::kRowLast) break;
    }
    if (!decoder.Finish()) return kTileSourceFailed;
    return kTileWritten;
}

// After a false return, ClosePngBands deletes whatever was created; the null thread handle tells
// it that there is no thread to join.
bool StartPngBandDecoder(PngBands* bands, TileEncodeQueue* queue) {
    bands->queue = queue;
    bands->lock = CreateLock();
    bands->changed = CreateCondition();
    if (bands->changed == nullptr) return false;
    try {
        bands->decoder = StartThread(DecodeBands, bands);
    } catch (const std::bad_alloc&) {
        bands->decoder = nullptr;
    }
    return bands->decoder != nullptr;
}

// The tile's band must have been served and not yet reported read. Without a copy, `pixels` points
// into the band, so DonePngTileReading has to wait until encoding is over.
bool PngTilePixelsOf(PngBands* bands, int32_t tile, PngTilePixels* pixels, uint8_t** copy) {
    const SourceImage* image = bands->image;
    const int32_t row = tile / image->columns, column = tile % image->columns;
    *copy = nullptr;
    pixels->width = TileWidthAt(image, column);
    pixels->height = TileHeightAt(image, row);
    pixels->left = TileLeftAt(image, column);
    if (bands->wholeImage != nullptr) {
        pixels->rows = bands->wholeImage + TileTopAt(image, row) * bands->header.rowBytes;
        pixels->stride = bands->header.rowBytes;
        return true;
    }
    // Where the band holds a slice, its rows start at the slice's first byte.
    const PngSlice& slice = bands->slices[size_t(bands->sliceOfColumn[size_t(column)])];
    pixels->rows = bands->buffers[BufferOf(*bands, tile)];
    pixels->stride = BandStride(*bands, slice);
    // Offsets in a tile's row count from the start of the source row; this tells how many of those
    // bytes the band leaves out on the left.
    pixels->firstByte = bands->slices.size() == 1 ? 0 : slice.firstByte;
    return !bands->copyTiles || CopyTilePixels(pixels, bands->header.bitsPerPixel, copy);
}

// Due exactly once for each served tile: a missing call leaves the decoding thread waiting for the
// buffer, and an extra one upsets the count. Only the last tile of a band wakes the thread.
void DonePngTileReading(PngBands* bands, int32_t tile) {
    if (bands->wholeImage != nullptr) return;  // never decoded again
    const int buffer = BufferOf(*bands, tile);
    EnterLock(bands->lock);
    if (--bands->unread[buffer] == 0) WakeCondition(bands->changed);
    LeaveLock(bands->lock);
}

void StopPngBandDecoder(PngBands* bands) {
    // Null for an interlaced image, after a failed start or after an earlier stop.
    if (bands->decoder == nullptr) return;
    EnterLock(bands->lock);
    bands->quit = true;
    // The thread may be asleep waiting for a buffer whose tiles will never be read; without this
    // the join would not return.
    WakeCondition(bands->changed);
    LeaveLock(bands->lock);
    JoinThread(bands->decoder);
    bands->decoder = nullptr;
}

// The thread is joined first because it uses the decoders, pages and lock released below. Handles
// are nulled as they go, so a second call finds nothing left to release.
void ClosePngBands(PngBands* bands) {
    StopPngBandDecoder(bands);
    for (PngSlice& slice : bands->slices) slice.decoder.reset();
    for (uint8_t*& buffer : bands->buffers) {
        ReleasePages(buffer);
        buffer = nullptr;
    }
    ReleasePages(bands->wholeImage);
    bands->wholeImage = nullptr;
    if (bands->changed != nullptr) DeleteCondition(bands->changed);
    bands->changed = nullptr;
    if (bands->lock != nullptr) DeleteLock(bands->lock);
    bands->lock = nullptr;
}

#include "formats/png/png_tiles.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/png/png_source.h"
#include "formats/tile_file.h"
#include "platform/files.h"
#include "platform/pages.h"
#include "platform/threads.h"

namespace {

enum { kMostEncodeThreads = 8 };

// A run of tile columns whose band fits the budget, served by a decoder of its own.
struct Slice {
    int32_t firstColumn = 0;
    int32_t endColumn = 0;     // one past the last
    int64_t firstByte = 0;     // the first byte of a source row that the slice needs
    int64_t bytes = 0;         // bytes of a source row that it keeps
    std::unique_ptr<PngDecoder> decoder;
};

// One tile encoded into memory, waiting for its turn to be written.
struct EncodedTile {
    void* bytes = nullptr;  // from libspng's allocator (malloc)
    size_t count = 0;
};

}  // namespace

struct PngTileRun {
    const SourceImage* image = nullptr;
    FileHandle file = nullptr;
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
    uint8_t* whole = nullptr;  // pages: an interlaced image, decoded whole
    std::vector<uint8_t> sourceRow;  // one whole decoded row, where a slice keeps part of it
    std::vector<EncodedTile> encoded;  // the slice's tiles, by column − firstColumn
};

namespace {

int32_t TileWidth(const SourceImage* image, int32_t column) {
    return column == image->columns - 1 ? image->lastTileWidth : image->tileWidth;
}

int32_t TileHeight(const SourceImage* image, int32_t row) {
    return row == image->rows - 1 ? image->lastTileHeight : image->tileHeight;
}

void FreeEncoded(PngTileRun* run) {
    for (EncodedTile& tile : run->encoded) std::free(tile.bytes);
    run->encoded.clear();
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

// A decoder at the top of the source's rows, which must still be the loaded image.
std::unique_ptr<PngDecoder> StartDecoder(PngTileRun* run, PngChunks* chunks) {
    std::unique_ptr<PngDecoder> decoder(new PngDecoder(run->file, run->fileBytes));
    PngHeader header;
    if (decoder->Open(&header) != kPngReadable || header.width != run->image->width ||
        header.height != run->image->height || header.bitsPerPixel != run->image->bitsPerPixel)
        return nullptr;
    run->header = header;
    if (chunks != nullptr) decoder->ReadChunks(chunks);
    if (!header.interlaced && !decoder->BeginRows()) return nullptr;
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

// The row bytes of a tile `width` pixels wide.
int64_t TileRowBytes(int32_t width, int32_t bitsPerPixel) { return (int64_t(width) * bitsPerPixel + 7) / 8; }

// Copies the tile's part of a band row whose first byte is byte `firstByte` of the source row,
// shifted to start at the tile's first pixel: rows below 8 bits a pixel are repacked at the
// tile's own column, their unused last bits zero.
void RepackRow(uint8_t* to, const uint8_t* bandRow, int64_t bandRowBytes, int64_t firstByte, int64_t left,
               int32_t width, int32_t bitsPerPixel) {
    int64_t bit = left * bitsPerPixel;
    int64_t start = bit / 8 - firstByte;
    int shift = int(bit % 8);
    int64_t count = TileRowBytes(width, bitsPerPixel);
    for (int64_t i = 0; i < count; ++i) {
        unsigned high = unsigned(bandRow[start + i]) << shift;
        unsigned low = shift != 0 && start + i + 1 < bandRowBytes ? bandRow[start + i + 1] >> (8 - shift) : 0;
        to[i] = uint8_t(high | low);
    }
    int tail = int((int64_t(width) * bitsPerPixel) % 8);
    if (tail != 0) to[count - 1] &= uint8_t(0xFF << (8 - tail));
}

void CarryChunks(spng_ctx* encoder, const PngChunks& carried) {
    PngChunks& chunks = const_cast<PngChunks&>(carried);  // libspng's setters take no const
    // libspng copies the structures; it keeps a profile's bytes by reference, and the run's
    // chunks outlive every encoder.
    if (chunks.hasPlte) spng_set_plte(encoder, &chunks.plte);
    if (chunks.hasTrns) spng_set_trns(encoder, &chunks.trns);
    if (chunks.hasGama) spng_set_gama_int(encoder, chunks.gama);
    if (chunks.hasChrm) spng_set_chrm_int(encoder, &chunks.chrm);
    if (chunks.hasSrgb) spng_set_srgb(encoder, chunks.srgb);
    if (chunks.hasSbit) spng_set_sbit(encoder, &chunks.sbit);
    if (chunks.hasPhys) spng_set_phys(encoder, &chunks.phys);
}

// Encodes tile (column, row) from the band into memory. False when libspng refuses.
bool EncodeTile(const PngTileRun* run, int32_t column, int32_t row, EncodedTile* out) {
    const SourceImage* image = run->image;
    const Slice& slice = run->slices[run->slice];
    const int32_t width = TileWidth(image, column), height = TileHeight(image, row);
    const int32_t bits = run->header.bitsPerPixel;
    const int64_t left = int64_t(column) * image->tileWidth;
    const int64_t rowBytes = TileRowBytes(width, bits);

    spng_ctx* encoder = spng_ctx_new(SPNG_CTX_ENCODER);
    if (encoder == nullptr) return false;
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(width);
    ihdr.height = uint32_t(height);
    ihdr.bit_depth = run->header.bitDepth;
    ihdr.color_type = run->header.colorType;
    spng_set_option(encoder, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(encoder, SPNG_IMG_COMPRESSION_LEVEL, kPngTileCompressionLevel);
    bool encoded = spng_set_ihdr(encoder, &ihdr) == 0;
    CarryChunks(encoder, run->chunks);
    spng_iccp iccp{};
    if (run->chunks.hasIccp) {
        std::memcpy(iccp.profile_name, run->chunks.iccpName, sizeof iccp.profile_name);
        iccp.profile_len = run->chunks.iccpProfile.size();
        iccp.profile = const_cast<char*>(run->chunks.iccpProfile.data());
        spng_set_iccp(encoder, &iccp);
    }
    encoded = encoded &&
              spng_encode_image(encoder, nullptr, 0, SPNG_FMT_RAW, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) == 0;

    // Where the band holds whole rows or a slice, the tile's rows start at its first pixel's byte.
    const uint8_t* band = run->whole != nullptr ? run->whole + int64_t(row) * image->tileHeight * run->header.rowBytes
                                                : run->band;
    const int64_t stride = run->whole != nullptr ? run->header.rowBytes : run->bandStride;
    const int64_t firstByte = run->whole != nullptr || run->slices.size() == 1 ? 0 : slice.firstByte;
    std::vector<uint8_t> repacked(bits < 8 ? size_t(rowBytes) : 0);
    for (int32_t i = 0; i < height && encoded; ++i) {
        const uint8_t* from = band + i * stride;
        if (bits < 8) {
            RepackRow(repacked.data(), from, stride, firstByte, left, width, bits);
            from = repacked.data();
        } else {
            from += left * (bits / 8) - firstByte;
        }
        int result = spng_encode_row(encoder, from, size_t(rowBytes));
        encoded = i == height - 1 ? result == SPNG_EOI : result == 0;
    }
    int error = 0;
    if (encoded) out->bytes = spng_get_png_buffer(encoder, &out->count, &error);
    spng_ctx_free(encoder);
    return encoded && error == 0 && out->bytes != nullptr;
}

// Encodes the tiles of the prepared slice, on several threads when there are several tiles.
struct EncodeJob {
    PngTileRun* run;
    int32_t row;
    std::atomic<int32_t> next{0};
};

int EncodeTiles(void* argument) {
    EncodeJob* job = static_cast<EncodeJob*>(argument);
    const Slice& slice = job->run->slices[job->run->slice];
    const int32_t count = slice.endColumn - slice.firstColumn;
    for (int32_t i = job->next++; i < count; i = job->next++) {
        EncodedTile tile;
        if (!EncodeTile(job->run, slice.firstColumn + i, job->row, &tile)) {
            std::free(tile.bytes);
            tile = EncodedTile();
        }
        job->run->encoded[size_t(i)] = tile;
    }
    return 1;
}

void EncodeSlice(PngTileRun* run, int32_t row) {
    const Slice& slice = run->slices[run->slice];
    const int32_t count = slice.endColumn - slice.firstColumn;
    FreeEncoded(run);
    run->encoded.assign(size_t(count), EncodedTile());
    EncodeJob job;
    job.run = run;
    job.row = row;
    int helpers = std::min(std::min(ProcessorCount(), int(kMostEncodeThreads)), int(count)) - 1;
    std::vector<ThreadHandle> threads;
    for (int i = 0; i < helpers; ++i) {
        ThreadHandle thread = StartThread(EncodeTiles, &job);
        if (thread == nullptr) break;  // the calling thread encodes what is left
        threads.push_back(thread);
    }
    EncodeTiles(&job);
    for (ThreadHandle thread : threads) JoinThread(thread);
}

// Takes the band's pages for the largest slice, once per run.
bool TakeBand(PngTileRun* run) {
    if (run->header.interlaced) {
        uint64_t bytes = uint64_t(run->header.rowBytes) * uint64_t(run->header.height);
        run->whole = static_cast<uint8_t*>(AllocateZeroedPages(bytes));
        if (run->whole == nullptr) {
            ShowMemoryShortage(run->image);
            run->failure = kTileMemoryFailed;
            return false;
        }
        return run->slices[0].decoder->DecodeWhole(run->whole, bytes);
    }
    int64_t widest = 0;
    for (const Slice& slice : run->slices) widest = std::max(widest, slice.bytes);
    if (run->slices.size() == 1) widest = run->header.rowBytes;
    uint64_t rows = uint64_t(std::max(run->image->tileHeight, run->image->lastTileHeight));
    run->band = static_cast<uint8_t*>(AllocateZeroedPages(uint64_t(widest) * rows));
    if (run->band == nullptr) {
        ShowMemoryShortage(run->image);
        run->failure = kTileMemoryFailed;
        return false;
    }
    return true;
}

}  // namespace

PngTileRun* OpenPngTileRun(const RunStart& start) {
    const SourceImage* image = start.image;
    const uint64_t bandBudget = start.bandBudget;
    PngTileRun* run = new PngTileRun;
    run->image = image;
    run->file = OpenFileForReading(image->path);
    if (run->file == nullptr || !GetOpenFileSize(run->file, &run->fileBytes) || !image->planValid) {
        run->failed = true;
        return run;
    }
    std::unique_ptr<PngDecoder> first = StartDecoder(run, &run->chunks);
    if (!first) {
        run->failed = true;
        return run;
    }
    if (run->header.interlaced) {
        Slice whole;
        whole.endColumn = image->columns;
        whole.bytes = run->header.rowBytes;
        run->slices.push_back(std::move(whole));
    } else {
        PlanSlices(run, bandBudget);
    }
    run->slices[0].decoder = std::move(first);
    return run;
}

int PreparePngBand(PngTileRun* run, int32_t row) {
    if (run->failed) return run->failure;
    if (run->row == -1 && !TakeBand(run)) {
        run->failed = true;
        return run->failure;
    }
    run->row = row;
    run->slice = 0;
    if (run->whole == nullptr && !DecodeSliceBand(run, 0, row)) {
        run->failed = true;
        return run->failure;
    }
    EncodeSlice(run, row);
    return kTileWritten;
}

int CutPngTile(PngTileRun* run, int32_t column, int32_t row, const char* tilePath) {
    if (run->failed || row != run->row) return run->failure;
    while (column >= run->slices[size_t(run->slice)].endColumn) {
        // The next slice: its decoder walks down to this band.
        ++run->slice;
        FreeEncoded(run);
        if (!DecodeSliceBand(run, run->slice, row)) {
            run->failed = true;
            return run->failure;
        }
        EncodeSlice(run, row);
    }
    const Slice& slice = run->slices[size_t(run->slice)];
    EncodedTile& tile = run->encoded[size_t(column - slice.firstColumn)];
    int written = tile.bytes != nullptr && tilePath != nullptr
                      ? WriteWholeFile(tilePath, static_cast<const uint8_t*>(tile.bytes), tile.count)
                      : 0;
    std::free(tile.bytes);
    tile = EncodedTile();
    return written ? kTileWritten : kTileNotWritten;
}

void ClosePngTileRun(PngTileRun* run) {
    if (run == nullptr) return;
    FreeEncoded(run);
    for (Slice& slice : run->slices) slice.decoder.reset();
    ReleasePages(run->band);
    ReleasePages(run->whole);
    if (run->file != nullptr) CloseFileHandle(run->file);
    delete run;
}

#include "formats/bmp/bmp_reader.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "formats/band_columns.h"
#include "formats/bmp/bitmap_header.h"
#include "formats/bmp/bitmap_masks.h"
#include "formats/bmp/bmp_tiles.h"
#include "formats/bmp/little_endian.h"
#include "formats/bmp/page_block.h"
#include "formats/source_record.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "platform/file_view.h"
#include "platform/files.h"
#include "platform/pages.h"

namespace {

enum : uint32_t { kProfileEmbedded = 0x4D424544 };  // 'MBED'

// Stored rows are read this many bytes at a time (at least one row) and turned into the band's.
const uint64_t kStoredChunkBytes = 1u << 20;

struct BitmapReader {
    const SourceImage* image = nullptr;
    const std::atomic<int32_t>* stop = nullptr;
    uint64_t budget = 0;
    FileHandle file = nullptr;
    int failure = kTileSourceFailed;  // what every band answers; kTileWritten while it can serve
    BitmapHeader header{};
    BitmapMasks masks{};
    PixelLayout layout = kPixelsRgb8;
    uint8_t* trailingProfile = nullptr;  // a profile kept after the pixels, read whole
    uint8_t* band = nullptr;
    uint64_t bandBytes = 0;
    uint8_t* stored = nullptr;
    uint64_t storedBytes = 0;
};

BitmapReader* Of(PixelReader* reader) { return reinterpret_cast<BitmapReader*>(reader); }

// The embedded profile of a V5 header: inside the info block, or after the pixels (read into
// the reader). False when the one after the pixels cannot be had.
bool FindProfile(BitmapReader* reader, const uint8_t** profile, size_t* profileBytes) {
    const BitmapHeader& header = reader->header;
    const std::vector<uint8_t>& info = header.infoBlock;
    if (info.size() < kV5HeaderBytes || ReadU32(&info[0]) < kV5HeaderBytes) return true;
    if (ReadU32(&info[kV5CsType]) != kProfileEmbedded) return true;  // a linked one names a file
    const uint32_t start = ReadU32(&info[kV5ProfileData]);
    const uint32_t bytes = ReadU32(&info[kV5ProfileSize]);
    if (bytes == 0) return true;
    if (header.trailingProfileBytes == 0) {
        // The judge took it as lying wholly before the pixels, that is inside the info block.
        if (uint64_t(start) + bytes > info.size()) return true;
        *profile = info.data() + start;
        *profileBytes = bytes;
        return true;
    }
    reader->trailingProfile = static_cast<uint8_t*>(std::malloc(header.trailingProfileBytes));
    if (reader->trailingProfile == nullptr) {
        reader->failure = kTileMemoryFailed;
        return false;
    }
    uint32_t got = 0;
    if (!SetFilePosition(reader->file, header.trailingProfileOffset) ||
        !ReadFromFile(reader->file, reader->trailingProfile, header.trailingProfileBytes, &got) ||
        got != header.trailingProfileBytes)
        return false;
    *profile = reader->trailingProfile;
    *profileBytes = header.trailingProfileBytes;
    return true;
}

bool Stopped(const BitmapReader& reader) {
    return reader.stop != nullptr && reader.stop->load(std::memory_order_relaxed) != 0;
}

}  // namespace

PixelReader* OpenBitmapReader(const RunStart& start, const uint8_t** profile, size_t* profileBytes) {
    *profile = nullptr;
    *profileBytes = 0;
    BitmapReader* reader = new BitmapReader;
    reader->image = start.image;
    reader->stop = start.stop;
    reader->budget = start.bandBudget;
    // Held for the whole run, without sharing, so that nobody changes the file under its bands.
    reader->file = OpenFileForReading(start.image->path);
    if (reader->file == nullptr || !FileMatchesRecord(reader->file, start.image) ||
        !ReadBitmapHeaderFrom(reader->file, &reader->header) || !BitmapMatchesRecord(reader->header, start.image))
        return reinterpret_cast<PixelReader*>(reader);
    reader->masks = MasksOfBitmap(reader->header);
    reader->layout = LayoutOfBitmap(reader->header);
    if (reader->layout != start.image->layout) return reinterpret_cast<PixelReader*>(reader);
    const uint8_t* found = nullptr;
    size_t foundBytes = 0;
    if (!FindProfile(reader, &found, &foundBytes)) return reinterpret_cast<PixelReader*>(reader);
    *profile = found;
    *profileBytes = foundBytes;
    reader->failure = kTileWritten;
    return reinterpret_cast<PixelReader*>(reader);
}

int ReadBitmapBand(PixelReader* opened, int32_t row, int32_t firstColumn, PixelBand* band) {
    BitmapReader& reader = *Of(opened);
    if (Stopped(reader)) return kTileStopped;
    if (reader.failure != kTileWritten) return reader.failure;
    const SourceImage* image = reader.image;
    // Held without sharing, yet a native build lets others write: the stamp is asked every band.
    if (!FileMatchesRecord(reader.file, image)) return kTileSourceFailed;

    const int64_t outBytes = BytesPerPixel(reader.layout);
    const int64_t height = TileHeightAt(image, row);
    auto rightOf = [&](int32_t end) { return end == image->columns ? int64_t(image->width) : TileLeftAt(image, end); };
    const int32_t endColumn = BandEndColumn(firstColumn, image->columns, reader.budget, [&](int32_t from, int32_t to) {
        return uint64_t(rightOf(to) - TileLeftAt(image, from)) * uint64_t(outBytes) * uint64_t(height);
    });
    const int64_t left = TileLeftAt(image, firstColumn);
    const int64_t width = rightOf(endColumn) - left;
    const int64_t stride = width * outBytes;
    uint8_t* pixels = TakePageBlock(&reader.band, &reader.bandBytes, uint64_t(stride) * uint64_t(height));
    if (pixels == nullptr) return kTileMemoryFailed;

    // The band's rows in the order the file stores them, a chunk at a time.
    const int64_t storedBytesPerPixel = reader.header.bitsPerPixel / 8;
    const int64_t storedRowBytes = width * storedBytesPerPixel;
    const int64_t sourceStride = RowStride(image->width, reader.header.bitsPerPixel);
    const int64_t top = TileTopAt(image, row);
    const int64_t firstStored = image->topDown ? top : int64_t(image->height) - top - height;
    const int64_t chunkRows = std::max<int64_t>(1, std::min<int64_t>(height, int64_t(kStoredChunkBytes) / storedRowBytes));
    uint8_t* stored = TakePageBlock(&reader.stored, &reader.storedBytes, uint64_t(chunkRows * storedRowBytes));
    if (stored == nullptr) return kTileMemoryFailed;
    for (int64_t done = 0; done < height; done += chunkRows) {
        if (Stopped(reader)) return kTileStopped;
        const int64_t rows = std::min(chunkRows, height - done);
        const int64_t offset = int64_t(reader.header.pixelOffset) + (firstStored + done) * sourceStride +
                               left * storedBytesPerPixel;
        if (!ReadFileRows(reader.file, offset, sourceStride, storedRowBytes, rows, stored, storedRowBytes))
            return kTileSourceFailed;
        for (int64_t i = 0; i < rows; ++i) {
            // Stored row i of the chunk is band row done + i from the top, or as far from the bottom.
            const int64_t fromTop = image->topDown ? done + i : height - 1 - (done + i);
            ConvertBitmapRow(reader.header, reader.masks, reader.layout, stored + i * storedRowBytes,
                             pixels + fromTop * stride, width);
        }
    }
    band->layout = reader.layout;
    band->left = int32_t(left);
    band->top = int32_t(top);
    band->width = int32_t(width);
    band->height = int32_t(height);
    band->stride = stride;
    band->pixels = pixels;
    return kTileWritten;
}

void CloseBitmapReader(PixelReader* opened) {
    BitmapReader* reader = Of(opened);
    if (reader->file != nullptr) CloseFileHandle(reader->file);
    ReleasePages(reader->band);
    ReleasePages(reader->stored);
    std::free(reader->trailingProfile);
    delete reader;
}

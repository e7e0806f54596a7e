#include "tiles/tile_cutter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/bitmap_header.h"
#include "image/little_endian.h"
#include "image/error_box.h"
#include "platform/file_view.h"
#include "platform/files.h"
#include "platform/pages.h"
#include "platform/scoped_file.h"
#include "tiles/bitmap_writer.h"
#include "tiles/tile_names.h"

namespace {

// The source is the one that was loaded: same kind of layout, same size and depth.
bool MatchesRecord(const BitmapHeader& header, const SourceImage* image) {
    int32_t storedHeight = image->topDown ? -image->height : image->height;
    return header.supported && header.width == image->width && header.height == storedHeight &&
           header.bitsPerPixel == image->bitsPerPixel;
}

// The source's colour profile kept after its pixels, read into `profile`; nothing to read when
// it has none there. False when the read fails or comes up short.
bool ReadTrailingProfile(FileHandle source, const BitmapHeader& header, std::vector<uint8_t>* profile) {
    profile->assign(header.trailingProfileBytes, 0);
    if (header.trailingProfileBytes == 0) return true;
    uint32_t got = 0;
    return SetFilePosition(source, header.trailingProfileOffset) &&
           ReadFromFile(source, profile->data(), header.trailingProfileBytes, &got) &&
           got == header.trailingProfileBytes;
}

// Reads the tile's rows one seek and one read per row: the way when the source cannot be mapped.
bool ReadRowByRow(FileHandle source, int64_t firstRow, const TileGeometry& tile, uint8_t* pixels) {
    uint32_t rowBytes = uint32_t(tile.rowBytes);
    for (int64_t i = 0; i < tile.height; ++i) {
        uint32_t got = 0;
        if (!SetFilePosition(source, firstRow + i * tile.sourceStride)) return false;
        if (!ReadFromFile(source, pixels + i * tile.stride, rowBytes, &got) || got != rowBytes) return false;
    }
    return true;
}

// Copies the tile's rows, in the source's row order, into `pixels`, out of a view of the source rows
// that they lie in (a seek and a read for every row would cost a system call each). The view
// takes the whole stored rows of the tile's band (clipped to the source's end), so that where
// the platform keeps it, the next tile of the same band finds it mapped already. The
// source's pad bytes are never copied; the tile's are set to zero (a buffer kept from an earlier
// tile holds that tile's bytes there). False when a row lies beyond the source's end, also when the
// source is cut short while its rows are copied. Tiles of fewer rows than a view pays for on
// this platform are read row by row. `header` is the one just read from `source`, its size
// included.
bool ReadTileRows(FileHandle source, const BitmapHeader& header, const TileGeometry& tile, uint8_t* pixels,
                  FileView* view) {
    const int64_t pixelOffset = header.pixelOffset, sourceBytes = header.fileBytes;
    int64_t firstByte = pixelOffset + tile.firstOffset;
    int64_t span = (tile.height - 1) * tile.sourceStride + tile.rowBytes;
    // The band's first stored row: its bottom row, or its top row in a top-down source.
    int64_t bandStart = pixelOffset + tile.firstRow * tile.sourceStride;
    bool copied;
    if (tile.height < FileViewMinimumRows()) {
        copied = ReadRowByRow(source, firstByte, tile, pixels);
    } else if (sourceBytes < firstByte + span) {
        copied = false;  // the last row would come up short
    } else if (MapFileView(source, bandStart,
                           std::min(bandStart + tile.height * tile.sourceStride, sourceBytes) - bandStart, view)) {
        copied = CopyOutOfView(pixels, tile.stride, view->bytes + (firstByte - bandStart), tile.sourceStride,
                               tile.rowBytes, tile.height) != 0;
        SetFileViewAside(view);
    } else {
        copied = ReadRowByRow(source, firstByte, tile, pixels);
    }
    if (!copied) return false;
    size_t padBytes = size_t(tile.stride - tile.rowBytes);
    if (padBytes != 0)
        for (int64_t i = 0; i < tile.height; ++i) std::memset(pixels + i * tile.stride + tile.rowBytes, 0, padBytes);
    return true;
}

// Gives back the buffer's pixel block; the view it holds stays.
void ReleaseBlock(TileBuffer* buffer) {
    ReleasePages(buffer->block);
    buffer->block = nullptr;
    buffer->bytes = 0;
}

// A block of at least `bytes` for the tile: the run's buffer when it is large enough, else a
// new block (the old one given back first). Null when none can be had.
uint8_t* TakeBuffer(TileBuffer* buffer, uint64_t bytes) {
    if (buffer == nullptr) return static_cast<uint8_t*>(AllocateZeroedPages(bytes));
    if (buffer->block != nullptr && buffer->bytes >= bytes) return buffer->block;
    ReleaseBlock(buffer);
    buffer->block = static_cast<uint8_t*>(AllocateZeroedPages(bytes));
    if (buffer->block != nullptr) buffer->bytes = bytes;
    return buffer->block;
}

}  // namespace

void ShowMemoryShortage(const SourceImage* image) {
    ShowErrorBox(image->ownerWindow, "メモリが不足しています\n分割数を多くしてください");
}

TileGeometry ComputeTileGeometry(const SourceImage* image, int32_t column, int32_t row) {
    TileGeometry tile;
    int64_t bytesPerPixel = image->bitsPerPixel / 8;
    tile.width = column == image->columns - 1 ? image->lastTileWidth : image->tileWidth;
    tile.height = row == image->rows - 1 ? image->lastTileHeight : image->tileHeight;
    tile.rowBytes = int64_t(tile.width) * bytesPerPixel;
    tile.stride = RowStride(tile.width, image->bitsPerPixel);
    tile.pixelBytes = tile.stride * tile.height;
    tile.sourceStride = RowStride(image->width, image->bitsPerPixel);
    tile.bottomRow = row == image->rows - 1
                         ? 0
                         : int64_t(image->lastTileHeight) + int64_t(image->rows - row - 2) * image->tileHeight;
    // Counted from the top, tile row `row` starts at image row row × tileHeight.
    int64_t topRow = int64_t(row) * image->tileHeight;
    tile.firstRow = image->topDown ? topRow : tile.bottomRow;
    if (image->topDown) tile.bottomRow = topRow + tile.height - 1;
    tile.firstOffset = tile.firstRow * tile.sourceStride + int64_t(column) * image->tileWidth * bytesPerPixel;
    return tile;
}

int CutTile(const SourceImage* image, int32_t column, int32_t row, const char* tilePath, TileBuffer* buffer) {
    // Closed on every way out, once the tile is written or refused.
    ScopedFile sourceFile(OpenFileForReading(image->path));
    if (!sourceFile) return 0;
    FileHandle source = sourceFile.get();

    BitmapHeader header;
    if (!ReadBitmapHeaderFrom(source, &header) || !MatchesRecord(header, image)) return 0;

    TileGeometry tile = ComputeTileGeometry(image, column, row);
    uint64_t infoBytes = header.infoBlock.size();
    uint64_t profileBytes = header.trailingProfileBytes;
    if (kFileHeaderBytes + infoBytes + uint64_t(tile.pixelBytes) + profileBytes > UINT32_MAX) {
        ShowMemoryShortage(image);  // no BMP file can hold a tile this large
        return 0;
    }
    uint8_t* pixels = TakeBuffer(buffer, uint64_t(tile.pixelBytes));
    if (pixels == nullptr) {
        ShowMemoryShortage(image);
        return 0;
    }

    int written = 0;
    FileView ownView;
    FileView* view = buffer != nullptr ? &buffer->sourceRows : &ownView;
    bool copied = ReadTileRows(source, header, tile, pixels, view);
    if (buffer == nullptr) UnmapFileView(view);
    std::vector<uint8_t> profile;
    if (copied && ReadTrailingProfile(source, header, &profile)) {
        uint8_t* info = header.infoBlock.data();
        PutU32(&info[kInfoWidth], uint32_t(tile.width));
        // A negative height tells a reader that the rows are stored top row first.
        PutU32(&info[kInfoHeight], uint32_t(image->topDown ? -tile.height : tile.height));
        PutU32(&info[kInfoSizeImage], uint32_t(tile.pixelBytes));
        // bV5ProfileData counts from the start of the info header; the tile's profile follows
        // its pixels directly.
        if (header.trailingProfileOffset != 0)
            PutU32(&info[kV5ProfileData], uint32_t(infoBytes + uint64_t(tile.pixelBytes)));
        TrailingBytes trailer{profile.data(), uint32_t(profile.size())};
        written = WriteBitmapFile(tilePath, info, uint32_t(infoBytes), pixels, uint32_t(tile.pixelBytes), trailer);
    }
    if (buffer == nullptr) ReleasePages(pixels);
    return written;
}

int WriteTile(const SourceImage* image, int32_t column, int32_t row, const char* folder, char* nameOut,
              TileBuffer* buffer) {
    if (column < 0 || row < 0 || column >= image->columns || row >= image->rows) return 0;
    char tilePath[kPathBytes];
    if (!MakeTilePath(image, column, row, folder, nameOut, tilePath)) return 0;
    return CutTile(image, column, row, tilePath, buffer);
}

void ReleaseTileBuffer(TileBuffer* buffer) {
    UnmapFileView(&buffer->sourceRows);
    ReleaseBlock(buffer);
}

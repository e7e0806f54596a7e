#include "tiles/tile_cutter.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/bitmap_header.h"
#include "image/little_endian.h"
#include "image/message_box.h"
#include "platform/files.h"
#include "platform/pages.h"
#include "tiles/bitmap_writer.h"

namespace {

// The source is the one that was loaded: same kind of layout, same size and depth.
bool MatchesRecord(const BitmapHeader& header, const SourceImage* image) {
    int32_t storedHeight = image->topDown ? -image->height : image->height;
    return header.supported && header.width == image->width && header.height == storedHeight &&
           header.bitsPerPixel == image->bitsPerPixel;
}

// The source's colour profile kept after its pixels, read into `profile`; nothing to read when
// it has none there. 0 when the read fails or comes up short.
int ReadTrailingProfile(FileHandle source, const BitmapHeader& header, std::vector<uint8_t>* profile) {
    profile->assign(header.trailingProfileBytes, 0);
    if (header.trailingProfileBytes == 0) return 1;
    uint32_t got = 0;
    return SetFilePosition(source, header.trailingProfileOffset) &&
           ReadFromFile(source, profile->data(), header.trailingProfileBytes, &got) &&
           got == header.trailingProfileBytes;
}

void ShowMemoryShortage(const SourceImage* image) {
    ShowErrorBox(image->ownerWindow, "メモリが不足しています\n分割数を多くしてください");
}

// Copies the tile's rows, bottom row first, into `pixels`: one seek and one read per row. The
// source's pad bytes are never read; the tile's are set to zero (a buffer kept from an earlier
// tile holds that tile's bytes there).
int ReadTileRows(FileHandle source, int64_t pixelOffset, const TileGeometry& tile, uint8_t* pixels) {
    uint32_t rowBytes = uint32_t(tile.rowBytes);
    size_t padBytes = size_t(tile.stride - tile.rowBytes);
    for (int64_t i = 0; i < tile.height; ++i) {
        uint32_t got = 0;
        uint8_t* rowStart = pixels + i * tile.stride;
        if (!SetFilePosition(source, pixelOffset + tile.firstOffset + i * tile.sourceStride)) return 0;
        if (!ReadFromFile(source, rowStart, rowBytes, &got) || got != rowBytes) return 0;
        if (padBytes != 0) std::memset(rowStart + rowBytes, 0, padBytes);
    }
    return 1;
}

// A block of at least `bytes` for the tile: the run's buffer when it is large enough, else a
// new block (the old one given back first). Null when none can be had.
uint8_t* TakeBuffer(TileBuffer* buffer, uint64_t bytes) {
    if (buffer == nullptr) return static_cast<uint8_t*>(AllocateZeroedPages(bytes));
    if (buffer->block != nullptr && buffer->bytes >= bytes) return buffer->block;
    ReleaseTileBuffer(buffer);
    buffer->block = static_cast<uint8_t*>(AllocateZeroedPages(bytes));
    if (buffer->block != nullptr) buffer->bytes = bytes;
    return buffer->block;
}

}  // namespace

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
    FileHandle source = OpenFileForReading(image->path);
    if (source == nullptr) return 0;

    BitmapHeader header;
    if (!ReadBitmapHeaderFrom(source, &header) || !MatchesRecord(header, image)) {
        CloseFileHandle(source);
        return 0;
    }

    TileGeometry tile = ComputeTileGeometry(image, column, row);
    uint64_t infoBytes = header.infoBlock.size();
    uint64_t profileBytes = header.trailingProfileBytes;
    if (kFileHeaderBytes + infoBytes + uint64_t(tile.pixelBytes) + profileBytes > UINT32_MAX) {
        ShowMemoryShortage(image);  // no BMP file can hold a tile this large
        CloseFileHandle(source);
        return 0;
    }
    uint8_t* pixels = TakeBuffer(buffer, uint64_t(tile.pixelBytes));
    if (pixels == nullptr) {
        ShowMemoryShortage(image);
        CloseFileHandle(source);
        return 0;
    }

    int written = 0;
    std::vector<uint8_t> profile;
    if (ReadTileRows(source, header.pixelOffset, tile, pixels) && ReadTrailingProfile(source, header, &profile)) {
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
    CloseFileHandle(source);
    return written;
}

void ReleaseTileBuffer(TileBuffer* buffer) {
    ReleasePages(buffer->block);
    buffer->block = nullptr;
    buffer->bytes = 0;
}
